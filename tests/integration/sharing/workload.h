// What each caller does on the shared reader, in a thread of the test program or in a
// program of its own: APDUs to the simulator's CPU card whose answers tell whether they
// are the caller's own. A challenge's length is its Le; a READ BINARY of EF15 (byte i is
// i mod 251) gives its own offset's bytes, in several pieces when long.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sharingtest {

using Bytes = std::vector<std::uint8_t>;

// One APDU through a library: its result code, and on 0 the answer with its status word.
using Sender = std::function<int(const Bytes& apdu, Bytes& answer)>;

struct Tally {
  unsigned ok = 0;
  unsigned wrong = 0;   // result 0 with an answer that is not this call's
  unsigned failed = 0;  // any other result
  unsigned Calls() const { return ok + wrong + failed; }
  std::string Text() const;  // "ok=N wrong=N failed=N"
  void Add(const Tally& other);
  // Counts one call: `result` its code, `right` whether its answer was its own.
  void Count(int result, bool right);
};

enum class Work { Challenge8, Challenge16, ReadBinary };
bool ParseWork(std::string_view name, Work& work);

// Call `i` of the work (i sets the READ BINARY's offset and length), counted in `tally`.
void RunOnce(Work work, const Sender& send, unsigned i, Tally& tally);

// The activated card's READ BINARY needs EF15 under DDF1 selected: the APDUs that do it.
std::vector<Bytes> SelectEf15();

}  // namespace sharingtest
