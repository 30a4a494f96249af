// What the card logic needs from the reader and from the card-data library, and the values
// that differ between the library's builds. Each build supplies one ReaderBackEnd; the card
// logic reaches the reader only through it, so in-process fakes can stand in for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/library.h"

namespace cardlib {

using Bytes = std::vector<std::uint8_t>;

// Where AtsFactor comes from in the user card's answer to select.
enum class AtsFactorRule {
  kBytesNineToSixteen,  // ATS bytes 9 to 16
  kFirstPair0081,       // the eight bytes that begin with the first byte pair 00 81
};

// The names looked up in the card-data library at every call.
struct CardDataNames {
  const char* probe;
  const char* open;
  const char* close;
  const char* scanCard;
  const char* read;
  const char* write;
  const char* changePwdEx;
};

struct BuildValues {
  const char* versionText;           // GetVersion, 22 characters
  std::size_t pieceSize;             // iReadBin and iWriteBin piece length
  std::size_t psamPinBytes;          // VERIFY Lc
  const char* psamPinDefault;        // hex digits, 2 x psamPinBytes
  bool firstRecordFromCaller;        // iWriteRec: caller's first record, else always 1
  bool cardTypeUnknownAtStart;       // ICCSet sets the card type to kCardTypeUnknown first
  bool searchBeforeActivation;       // ICCSet mode 0 searches for a card before activation
  bool scanCardTakesSerial;          // card-data "iScanCard" takes (0, serial out)
  AtsFactorRule atsFactorRule;
  bool psamResetSelectsMasterFile;   // the back end's PSAM reset ends with SELECT 3F00
  const char* cardDataLibraryFile;   // loaded by bProbe
  CardDataNames cardDataNames;
};

inline constexpr std::uint8_t kCardTypeUnknown = 204;

// Results of the back-end operations: 0 success, any other value a failure. The APDU
// exchanges answer with the response bytes (data, SW1, SW2); PsamApdu may give
// kEmptyPsamAnswer where the reader reports an empty answer as such.
class ReaderBackEnd {
 public:
  virtual ~ReaderBackEnd() = default;

  virtual const BuildValues& Values() const = 0;

  virtual int OpenReader() = 0;
  virtual void CloseReader() = 0;
  virtual int Beep(std::uint16_t value) = 0;
  virtual int Led(std::uint16_t value) = 0;

  // Activates the contactless user card; `ats` receives its answer to select.
  virtual int ActivateUserCard(Bytes& ats) = 0;
  virtual int UserCardApdu(const Bytes& apdu, Bytes& answer) = 0;

  // Resets the PSAM in slot 1 (with the master-file SELECT where the build does it).
  virtual int ResetPsam(Bytes& answerToReset) = 0;
  virtual int PsamApdu(const Bytes& apdu, Bytes& answer) = 0;

  // Searches for an M1 card; `serial` receives its serial, first byte least significant.
  virtual int SearchM1Card(std::uint32_t& serial) = 0;

  // Loads the card-data library (null when it cannot be loaded).
  virtual std::unique_ptr<platform::LoadedLibrary> LoadCardDataLibrary() = 0;
};

// Outside the readers' own codes (1 to 255), so that a reader's status byte 5 stays a
// failed exchange.
inline constexpr int kEmptyPsamAnswer = 0x100;

}  // namespace cardlib
