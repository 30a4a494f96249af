#include "cardlib/zelt/zelt_backend.h"

#include <algorithm>
#include <array>
#include <string>

#include "cardlib/zelt/vqm_api.h"
#include "platform/debug.h"

namespace cardlib::zelt {

namespace {

constexpr std::size_t kAnswerBytes = VQM_BLOCK_ANSWER_ROOM;
constexpr std::size_t kMaxApdu = 255;
// Any failure of ours that must not read as the empty PSAM answer.
constexpr int kCallFailed = 1;
// SELECT of the PSAM's master file; done when the PSAM answers with a status word alone.
constexpr std::array<std::uint8_t, 7> kSelectMasterFile = {0x00, 0xA4, 0x00, 0x00,
                                                           0x02, 0x3F, 0x00};
constexpr std::uint16_t kStatusWordBytes = 2;

const char kInThisLibrary = 0;  // an address inside this library, to find its folder

const BuildValues kZeltBuild = {
    .versionText = "TALV Card Dll Ver 1.23",
    .pieceSize = 64,
    .psamPinBytes = 3,
    .psamPinDefault = "482906",
    .firstRecordFromCaller = true,
    .cardTypeUnknownAtStart = true,
    .searchBeforeActivation = true,
    .scanCardTakesSerial = true,
    .atsFactorRule = AtsFactorRule::kFirstPair0081,
    .psamResetSelectsMasterFile = true,
    .cardDataLibraryFile = CS_LIBRARY_PREFIX "ZELT_MF_VQM_M1" CS_LIBRARY_SUFFIX,
    .cardDataNames = {"VQM_bProbe", "VQM_iOpen", "iClose", "iScanCard", "iRead", "iWrite",
                      "iChangePwdEx"},
};

// A failed call's result, never the value that means an empty PSAM answer.
int Failed(std::uint16_t result) {
  return result == kEmptyPsamAnswer ? kCallFailed : static_cast<int>(result);
}

}  // namespace

const BuildValues& ZeltBuildValues() { return kZeltBuild; }

// The library wants its port closed before every open.
int ZeltBackEnd::OpenReader() {
  calls_.PortClose();
  return calls_.PortOpen(kReaderPort, kReaderSpeed);
}

void ZeltBackEnd::CloseReader() { calls_.PortClose(); }

// The beeper sounds for value x 10 ms; the result of switching it off decides.
int ZeltBackEnd::Beep(std::uint16_t value) {
  calls_.Beeper(1);
  pause_(value * kBeepUnit);
  return calls_.Beeper(0);
}

int ZeltBackEnd::Led(std::uint16_t value) { return calls_.Led(value != 0 ? 1 : 0); }

int ZeltBackEnd::ActivateUserCard(Bytes& ats) {
  std::array<std::uint8_t, kAnswerBytes> buffer{};
  std::uint16_t length = 0;
  const std::uint16_t result = calls_.CpuActivate(1, &length, buffer.data());
  if (result != 0) return result;
  ats.assign(buffer.begin(), buffer.begin() + std::min<std::size_t>(length, buffer.size()));
  return 0;
}

// The block is the prologue and the APDU; the answer comes back behind the same prologue.
int ZeltBackEnd::UserCardApdu(const Bytes& apdu, Bytes& answer) {
  if (apdu.size() > kMaxApdu) return kCallFailed;
  Bytes block(std::begin(kBlockPrologue), std::end(kBlockPrologue));
  block.insert(block.end(), apdu.begin(), apdu.end());
  std::array<std::uint8_t, kAnswerBytes> buffer{};
  std::uint16_t length = 0;
  const std::uint16_t result =
      calls_.CpuBlock(block.data(), static_cast<int>(block.size()), buffer.data(), &length);
  if (result != 0) return Failed(result);
  // An answer without the prologue and a status word is no answer.
  if (length < sizeof kBlockPrologue + kStatusWordBytes || length > buffer.size()) {
    return kCallFailed;
  }
  answer.assign(buffer.begin() + sizeof kBlockPrologue, buffer.begin() + length);
  return 0;
}

int ZeltBackEnd::ResetPsam(Bytes& answerToReset) {
  if (const std::uint16_t result = calls_.PsamSlot(kPsamSlot); result != 0) return result;
  std::array<std::uint8_t, kAnswerBytes> atr{};
  std::uint16_t atrLength = 0;
  if (const std::uint16_t result = calls_.PsamReset(&atrLength, atr.data()); result != 0) {
    return result;
  }
  std::array<std::uint8_t, kAnswerBytes> answer{};
  std::uint16_t answerLength = 0;
  const std::uint16_t result =
      calls_.PsamApdu(static_cast<int>(kSelectMasterFile.size()), kSelectMasterFile.data(),
                      &answerLength, answer.data());
  if (result != 0) return result;
  if (answerLength != kStatusWordBytes) {
    platform::DebugWrite("cardlib: the PSAM answered the master-file SELECT with " +
                         std::to_string(answerLength) + " bytes\n");
    return kCallFailed;
  }
  answerToReset.assign(atr.begin(), atr.begin() + std::min<std::size_t>(atrLength, atr.size()));
  return 0;
}

int ZeltBackEnd::PsamApdu(const Bytes& apdu, Bytes& answer) {
  if (apdu.size() > kMaxApdu) return kCallFailed;
  std::array<std::uint8_t, kAnswerBytes> buffer{};
  std::uint16_t length = 0;
  const std::uint16_t result =
      calls_.PsamApdu(static_cast<int>(apdu.size()), apdu.data(), &length, buffer.data());
  if (result != 0) return Failed(result);
  if (length == 0) return kEmptyPsamAnswer;
  if (length > buffer.size()) return kCallFailed;
  answer.assign(buffer.begin(), buffer.begin() + length);
  return 0;
}

// Field reset, a pause, the request, a pause, the serial; the first failure ends it.
int ZeltBackEnd::SearchM1Card(std::uint32_t& serial) {
  calls_.FieldReset(kFieldResetValue);
  pause_(kSearchPause);
  std::uint32_t answer = 0;
  if (const std::uint16_t result = calls_.CardRequest(0, &answer); result != 0) return result;
  pause_(kSearchPause);
  std::uint32_t found = 0;
  if (const std::uint16_t result = calls_.CardSerial(0, &found); result != 0) return result;
  serial = found;
  return 0;
}

std::unique_ptr<platform::LoadedLibrary> ZeltBackEnd::LoadCardDataLibrary() {
  std::string error;
  auto library =
      platform::LoadCompanionLibrary(&kInThisLibrary, kZeltBuild.cardDataLibraryFile, error);
  if (!library) platform::DebugWrite("cardlib: " + error + "\n");
  return library;
}

}  // namespace cardlib::zelt
