// Corvex loaded by file name, and the three card operations the soak runs through it:
// an M1 block read, a contactless CPU card file read whose 242-byte response comes in six
// pieces, and a 150-byte PSAM APDU sent in four pieces. Each knows its right answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/library.h"

namespace soak {

using Bytes = std::vector<std::uint8_t>;

enum class Operation { M1Read, CpuFileRead, PsamLongApdu };
inline constexpr Operation kOperations[] = {Operation::M1Read, Operation::CpuFileRead,
                                            Operation::PsamLongApdu};
const char* NameOf(Operation operation);
// How many answer frames the operation takes when nothing goes wrong.
unsigned AnswersOf(Operation operation);

struct Outcome {
  int code = -1;       // the first nonzero result, or 0
  bool right = false;  // on 0: the data are what the card holds
};

class CorvexReader {
 public:
  explicit CorvexReader(const char* path);
  int Open();
  int Close();
  int Beep();
  // Runs the operation's calls until one fails.
  Outcome Run(Operation operation);
  // Runs each operation once and keeps its answer as the right one; false when any fails.
  bool LearnAnswers(const Bytes& m1Block4);

 private:
  Outcome M1Read();
  Outcome CpuFileRead();
  Outcome PsamLongApdu();

  platform::LoadedLibrary& library_;
  Bytes block4_, file_, psamResponse_;
};

}  // namespace soak
