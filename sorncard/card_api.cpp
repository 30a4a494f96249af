/*
 * Forwards the card library's calls to whichever reader bProbe found. bProbe records its choice in
 * state_.CurrentDevice; the other calls get their reader from Selected() and answer kNoReader when
 * there is none. Calls that only the HID reader supports pass HidOnlyGate first, and the PSAM ones
 * among them then go through hidCommands_ instead of the device object. Results from the reader
 * are returned unchanged.
 */
#include "sorncard/card_api.h"

#include <string_view>

#include "platform/debug.h"
#include "readerlink/apdu_commands.h"
#include "sorncard/result_codes.h"

namespace sorncard {
namespace {

// "No reader connected", in GBK as the station's debug viewers expect.
constexpr std::string_view kNoReaderLine = "\xCE\xB4\xC1\xAC\xB6\xC1\xBF\xA8\xC6\xF7";

constexpr std::int32_t kLastSector = 15;    // sectors of the card's 1 KB: 0 to 15
constexpr std::int32_t kShortestApdu = 4;   // a header
// Reshaping makes 254 into 255, the largest length one byte holds; 255 would become 256, whose low
// byte is 0.
constexpr std::int32_t kLongestApdu = 254;  // one byte longer once reshaped

}  // namespace

// The old choice is cleared first, so a probe that finds nothing leaves no stale reader behind.
// The HID reader wins when both are present, and the CH375 reader is not even probed then. Only a
// result of 1 counts as found.
int CardApi::bProbe() {
  state_.CurrentDevice = nullptr;
  if (hid_.Probe() == 1) {
    state_.CurrentDevice = &hid_;
  } else if (ch375_.Probe() == 1) {
    state_.CurrentDevice = &ch375_;
  }
  return state_.CurrentDevice != nullptr ? 1 : 0;
}

// Does no opening of its own: the result is that of a beep with value 50, or kNoReader.
ResultByte CardApi::iOpen() { return iBeep(50); }

ResultByte CardApi::iClose() {
  ReaderDevice* device = Selected();
  // CurrentDevice is not cleared here; bProbe is where the choice is made anew.
  return device == nullptr ? code::kNoReader : device->Close();
}

ResultByte CardApi::iBeep(std::int32_t value) {
  ReaderDevice* device = Selected();
  return device == nullptr ? code::kNoReader : device->Beep(value);
}

ResultByte CardApi::iDevice(std::uint8_t* out) {
  ReaderDevice* device = Selected();
  return device == nullptr ? code::kNoReader : device->DeviceInfo(out);
}

ResultByte CardApi::iScanCard() {
  ReaderDevice* device = Selected();
  return device == nullptr ? code::kNoReader : device->ScanCard();
}

ResultByte CardApi::iRead(const std::uint8_t* key, std::uint8_t* buffer, std::int32_t bitLength,
                          std::int32_t bitOffset) {
  ReaderDevice* device = Selected();
  return device == nullptr ? code::kNoReader : device->ReadBits(key, buffer, bitLength, bitOffset);
}

ResultByte CardApi::iWrite(const std::uint8_t* key, const std::uint8_t* buffer,
                           std::int32_t keySelect, std::int32_t bitLength, std::int32_t bitOffset) {
  ReaderDevice* device = Selected();
  if (device == nullptr) {
    // Unlike the other calls here, a write without a reader also leaves a debug line.
    platform::DebugLine(kNoReaderLine);
    return code::kNoReader;
  }
  return device->WriteBits(key, buffer, keySelect, bitLength, bitOffset);
}

ResultByte CardApi::iIOCtl(std::int32_t code, std::int32_t arg1, std::int32_t arg2) {
  ReaderDevice* device = Selected();
  return device == nullptr ? code::kNoReader : device->IoControl(code, arg1, arg2);
}

ResultByte CardApi::iChangePwd(const std::uint8_t* key1, const std::uint8_t* key2,
                               std::int32_t arg1, std::int32_t arg2, std::int32_t arg3) {
  ReaderDevice* device = Selected();
  return device == nullptr ? code::kNoReader : device->ChangeKey(key1, key2, arg1, arg2, arg3);
}

ResultByte CardApi::iChangePwdEx(const std::uint8_t* newKeyA, const std::uint8_t* access,
                                 const std::uint8_t* newKeyB, const std::uint8_t* authKey,
                                 std::int32_t sector, std::int32_t keySelect, std::int32_t mode) {
  ReaderDevice* device = Selected();
  // Tested before the sector, so a bad sector without a reader gives kNoReader, not kNotSupported.
  if (device == nullptr) return code::kNoReader;
  // Both readers take the sector by its low byte: 256 would rewrite sector 0's trailer.
  if (sector < 0 || sector > kLastSector) return code::kNotSupported;
  return device->ChangeKeyEx(newKeyA, access, newKeyB, authKey, sector, keySelect, mode);
}

// Gives kNoReader without a reader, kHidOnly for a reader of another kind, and kOk for the HID
// reader. After kOk the callers use Selected() without a null check, so they rely on the selection
// staying the same between the gate and the call.
ResultByte CardApi::HidOnlyGate() const {
  const ReaderDevice* device = Selected();
  if (device == nullptr) return code::kNoReader;
  return device->Kind() == kHidReaderKind ? code::kOk : code::kHidOnly;
}

ResultByte CardApi::iContrlLED(std::int32_t state) {
  const ResultByte gate = HidOnlyGate();
  return gate != code::kOk ? gate : Selected()->ControlLed(state);
}

// hidCommands_ does not depend on the selected device, so the gate is what keeps this command from
// going out while the CH375 reader is selected. The slot is passed on without a range check here;
// the cast turns -1 into 4294967295.
ResultByte CardApi::iCPU_SelectPSAM(std::int32_t slot) {
  const ResultByte gate = HidOnlyGate();
  return gate != code::kOk ? gate
                           : readerlink::PSAM_Select(hidCommands_, static_cast<std::uint32_t>(slot));
}

ResultByte CardApi::iSAM_ReadOther_Response(std::uint8_t* flag, std::uint8_t* length,
                                            std::uint8_t* buffer) {
  const ResultByte gate = HidOnlyGate();
  return gate != code::kOk ? gate
                           : readerlink::PSAM_ReadOther_Response(hidCommands_, flag, length, buffer);
}

ResultByte CardApi::iCPU_SendData(std::int32_t apduLength, const std::uint8_t* apdu,
                                  std::uint8_t* answerLength, std::uint8_t* answer) {
  // The gate runs before the length check, so with the CH375 reader selected even a bad length
  // answers kHidOnly.
  const ResultByte gate = HidOnlyGate();
  if (gate != code::kOk) return gate;
  // The link takes the length by its low byte (260 would send 4 bytes).
  if (apduLength < kShortestApdu || apduLength > kLongestApdu) return code::kNotSupported;
  // The length is 4 to 254 by now, so the cast keeps its value.
  return readerlink::PSAM_SendReshapedData(hidCommands_, static_cast<std::uint32_t>(apduLength),
                                           apdu, answerLength, answer);
}

// Does the same Close as iClose, but refuses a reader other than the HID one.
ResultByte CardApi::iWriteY() {
  const ResultByte gate = HidOnlyGate();
  return gate != code::kOk ? gate : Selected()->Close();
}

// Uses the device's own OpenY, where iOpen only beeps.
ResultByte CardApi::iOpenY() {
  const ResultByte gate = HidOnlyGate();
  return gate != code::kOk ? gate : Selected()->OpenY();
}

}  // namespace sorncard
