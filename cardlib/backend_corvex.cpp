// The reader-library build: every reader operation is one of Corvex's exports, and the
// card-data library is SORNCard, loaded by its file name.
#include <cstdint>
#include <string>
#include <vector>

#include "Corvex.h"
#include "cardlib/build_backend.h"
#include "cardlib/build_values_corvex.h"
#include "platform/debug.h"

namespace cardlib {

namespace {

constexpr int kPsamSlot = 1;
const char kInThisLibrary = 0;  // an address inside this library, to find its folder
// The exports report an answer's length in one unsigned char, so at most 255, and a buffer of 256
// bytes covers every length they can report.
constexpr std::size_t kAnswerBytes = 256;

const BuildValues kCorvexBuild =
    CorvexBuildValues(CS_LIBRARY_PREFIX "SORNCard" CS_LIBRARY_SUFFIX);

using SendFn = int(STATION_CALL*)(int, const unsigned char*, unsigned char*, unsigned char*);

// Shared by UserCardApdu and PsamApdu, whose exports have the same signature. A nonzero reader
// code is returned unchanged and leaves the answer as it was; on 0 the answer is replaced by
// exactly the reported number of bytes.
int Send(SendFn send, const Bytes& apdu, Bytes& answer) {
  // A command of 255 bytes still goes out; one of 256 gives 1 without a call to the reader.
  if (apdu.size() > 255) return 1;
  unsigned char length = 0;
  unsigned char buffer[kAnswerBytes] = {};
  const int result = send(static_cast<int>(apdu.size()), apdu.data(), &length, buffer);
  if (result != 0) return result;
  answer.assign(buffer, buffer + length);
  return 0;
}

class CorvexBackEnd final : public ReaderBackEnd {
 public:
  const BuildValues& Values() const override { return kCorvexBuild; }

  int OpenReader() override { return OpenUsb(0); }
  void CloseReader() override { CloseUsb(); }
  int Beep(std::uint16_t value) override { return Beeps(value); }
  int Led(std::uint16_t value) override { return LED_Control(value); }

  int ActivateUserCard(Bytes& ats) override {
    unsigned char length = 0;
    unsigned char buffer[kAnswerBytes] = {};
    const int result = RF_SC_RATS(&length, buffer);
    if (result == 0) ats.assign(buffer, buffer + length);
    return result;
  }
  int UserCardApdu(const Bytes& apdu, Bytes& answer) override {
    return Send(&RF_SC_SendData, apdu, answer);
  }

  int ResetPsam(Bytes& answerToReset) override {
    // The slot is selected before its reset, and a failed selection ends the method with that
    // code. PsamApdu passes no slot number.
    if (const int result = PSAM_Select(kPsamSlot); result != 0) return result;
    unsigned char length = 0;
    unsigned char buffer[kAnswerBytes] = {};
    const int result = PSAM_RATS(kPsamSlot, &length, buffer);
    if (result == 0) answerToReset.assign(buffer, buffer + length);
    return result;
  }
  int PsamApdu(const Bytes& apdu, Bytes& answer) override {
    return Send(&PSAM_SendData, apdu, answer);
  }

  int SearchM1Card(std::uint32_t& serial) override {
    // The export writes to a local, so the caller's serial changes only when the search succeeds.
    unsigned int found = 0;
    const int result = M1_SearchCard(0, &found);
    if (result == 0) serial = found;
    return result;
  }

  // The runtime name first (libSORNCard.so.2: all a runtime-only install has), then the
  // development link; the two are one name on Windows.
  std::unique_ptr<platform::LoadedLibrary> LoadCardDataLibrary() override {
    std::vector<std::string> names{CS_LIBRARY_PREFIX "SORNCard" CS_LIBRARY_RUNTIME_SUFFIX};
    // Compared by content: where both suffixes give the same name the list keeps one entry, and a
    // failing load is not tried and reported twice.
    if (names[0] != kCorvexBuild.cardDataLibraryFile) names.emplace_back(kCorvexBuild.cardDataLibraryFile);
    std::string errors;
    for (const std::string& name : names) {
      std::string error;
      // The first name that loads wins, and errors from earlier names are then dropped. Only when
      // no name loads are the errors, joined by "; ", written to the debug channel.
      if (auto library = platform::LoadCompanionLibrary(&kInThisLibrary, name, error)) return library;
      errors += (errors.empty() ? "" : "; ") + error;
    }
    platform::DebugLine("cardlib: " + errors);
    return nullptr;
  }
};

}  // namespace

// The object is created at the first call and shared by all later ones, so callers hold a
// reference and must not delete it.
ReaderBackEnd& BuildBackEnd() {
  static CorvexBackEnd backEnd;
  return backEnd;
}

}  // namespace cardlib
