// The ZELT build's reader back end: every reader operation through the outside reader
// library's numbered calls, and the same library loaded by name as the card-data library.
#pragma once

#include <chrono>
#include <functional>

#include "cardlib/reader_backend.h"
#include "cardlib/zelt/vqm_calls.h"

namespace cardlib::zelt {

// The values of this build.
const BuildValues& ZeltBuildValues();

// The reader's serial port and speed as the outside library expects them.
inline constexpr int kReaderPort = 10;
inline constexpr int kReaderSpeed = 115200;
// The pause around the card request, and the beep's unit.
inline constexpr std::chrono::milliseconds kSearchPause{100};
inline constexpr std::chrono::milliseconds kBeepUnit{10};
inline constexpr int kFieldResetValue = 100;
inline constexpr int kPsamSlot = 1;
// The block prologue of a contactless APDU: I-block with CID, CID 1.
inline constexpr std::uint8_t kBlockPrologue[2] = {0x0A, 0x01};

using Pause = std::function<void(std::chrono::milliseconds)>;

class ZeltBackEnd final : public ReaderBackEnd {
 public:
  ZeltBackEnd(VqmCalls& calls, Pause pause) : calls_(calls), pause_(std::move(pause)) {}

  const BuildValues& Values() const override { return ZeltBuildValues(); }

  int OpenReader() override;
  void CloseReader() override;
  int Beep(std::uint16_t value) override;
  int Led(std::uint16_t value) override;
  int ActivateUserCard(Bytes& ats) override;
  int UserCardApdu(const Bytes& apdu, Bytes& answer) override;
  int ResetPsam(Bytes& answerToReset) override;
  int PsamApdu(const Bytes& apdu, Bytes& answer) override;
  int SearchM1Card(std::uint32_t& serial) override;
  std::unique_ptr<platform::LoadedLibrary> LoadCardDataLibrary() override;

 private:
  VqmCalls& calls_;
  Pause pause_;
};

}  // namespace cardlib::zelt
