// The library's card logic over one reader back end: the process-wide state (card-data
// library, diversification factors, current directory) and one method per export. The
// export layer owns one CardLib for the build's back end; tests make their own over fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cardlib/core/card_data.h"
#include "cardlib/core/exchange.h"
#include "cardlib/reader_backend.h"

namespace cardlib {

enum class Target { kUserCard, kPsam };

// Card types reported by ICCSet.
inline constexpr std::uint8_t kCardTypeM1 = 0;
inline constexpr std::uint8_t kCardTypeCpu = 1;
inline constexpr std::uint8_t kCardTypePsam = 2;

// Longest texts: collected iReadBin/iReadRec data, and a card text of ICCSet (an ATS or
// answer to reset of up to 256 bytes, or a serial) with its terminator.
inline constexpr std::size_t kMaxCollectedBytes = 16384;
inline constexpr std::size_t kCardTextSize = 513;

class CardLib {
 public:
  explicit CardLib(ReaderBackEnd& reader) : reader_(reader) {}

  // Session (bProbe gives 1 or 0).
  int Probe();
  int Open();
  int Close();
  bool SessionOpen() const { return readerOpen_; }  // the reader opened by Open, not closed since
  int IoControl(int code, const std::uint16_t* value);

  // Card identification; `text` receives at most kCardTextSize bytes with the terminator.
  int CardSet(int mode, std::uint8_t* type, char* text);

  // Files and records.
  int SelectPath(Target target, std::string_view directory, std::string_view subdirectory,
                 std::string_view file);
  int SelectFile(int target, const char* id);
  int ReadBin(int mode, const char* id, std::uint8_t* out, int length, int offset);
  int WriteBin(int mode, const char* id, const std::uint8_t* data, int m1Argument, int length,
               int offset);
  int ReadRec(const char* id, std::uint8_t* out, unsigned outSize, int count);
  int WriteRec(const char* id, const std::uint8_t* data, unsigned dataLength, int firstRecord,
               int count);
  int AppendRec(const char* id, const std::uint8_t* data, int length);
  int SecureWrite(int keyType, std::string_view header, std::string_view record);

  // Authentication, random, signing.
  int GetRandom(int target, int length, char* out);
  int UserCardAuth(std::uint32_t type);
  int SignRec(const char* id, int record, int mode);
  int ChangePwdEx(std::uint8_t* a, std::uint8_t* b, std::uint8_t* c, std::uint8_t* d, int e,
                  int f, int g);
  int GetVersion(char* out) const;

  // State, for the tests and the tool.
  const std::string& AtsFactor() const { return atsFactor_; }
  const std::string& CardNoFactor() const { return cardNoFactor_; }
  const std::string& CurrentDf() const { return currentDf_; }

 private:
  int CardSetUserCard(std::uint8_t* type, char* text);
  int CardSetM1(std::uint8_t* type, char* text);
  int CardSetPsam(std::uint8_t* type, char* text);
  int SelectEf(const char* id);
  int Exchange(Target target, std::string_view apdu, CardAnswer& answer);
  int UserChallenge(std::string& challenge, int refused);

  ReaderBackEnd& reader_;
  CardData cardData_;
  std::string atsFactor_;
  std::string cardNoFactor_;
  std::string currentDf_;
  bool readerOpen_ = false;
  bool cardDataClosed_ = false;  // iClose reached the card-data library since its probe
};

// An identifier the card commands accept: four hex digits.
bool IsFileId(const char* id);

}  // namespace cardlib
