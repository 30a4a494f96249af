// bProbe, iOpen, iClose, iIOCtl and the forwarding of iChangePwdEx.
#include <cstring>

#include "cardlib/core/card_lib.h"
#include "cardlib/core/result_codes.h"
#include "platform/debug.h"

namespace cardlib {

int CardLib::Probe() {
  const BuildValues& values = reader_.Values();
  // Each probe loads the library anew and replaces the held one, so the closed mark left by an
  // earlier Close no longer applies.
  cardData_.Set(reader_.LoadCardDataLibrary());
  cardDataClosed_ = false;
  if (!cardData_.Loaded()) {
    platform::DebugLine(std::string("cardlib: ") + values.cardDataLibraryFile +
                        " not loaded; M1 operations give 114");
    return 0;
  }
  const auto probe = cardData_.Find<CardDataVoidFn>(values.cardDataNames.probe);
  if (probe == nullptr) return 0;
  return LowByte(probe()) != 0 ? 1 : 0;
}

int CardLib::Open() {
  if (reader_.OpenReader() != 0) return code::kOpenFailed;
  // Set before the card-data library is looked at: when Open then gives 114, or 10 from the
  // library's own open, the reader stays open and is marked so.
  readerOpen_ = true;
  if (!cardData_.Loaded()) return code::kNoCardDataLibrary;
  const auto open = cardData_.Find<CardDataVoidFn>(reader_.Values().cardDataNames.open);
  if (open == nullptr) return code::kNoCardDataLibrary;
  // A card-data library closed by iClose may need its probe again to find its reader
  // (SORNCard's open only beeps over the link its probe opened).
  if (cardDataClosed_) {
    if (const auto probe = cardData_.Find<CardDataVoidFn>(reader_.Values().cardDataNames.probe);
        probe != nullptr) {
      probe();
    }
  }
  // On failure cardDataClosed_ keeps its value, so a retry after a Close probes again.
  if (LowByte(open()) != 0) return code::kOpenFailed;
  cardDataClosed_ = false;
  return code::kOk;
}

int CardLib::Close() {
  // The reader is closed whatever the state of the card-data library; a result of 114 concerns the
  // library alone.
  reader_.CloseReader();
  readerOpen_ = false;
  if (!cardData_.Loaded()) return code::kNoCardDataLibrary;
  const auto close = cardData_.Find<CardDataVoidFn>(reader_.Values().cardDataNames.close);
  if (close == nullptr) return code::kNoCardDataLibrary;
  close();
  cardDataClosed_ = true;
  return code::kOk;
}

int CardLib::IoControl(int controlCode, const std::uint16_t* value) {
  // The code is checked here because the next line treats whatever is not 1 as the LED.
  if ((controlCode != 1 && controlCode != 2) || value == nullptr) return code::kInvalidArgument;
  const int result = controlCode == 1 ? reader_.Beep(*value) : reader_.Led(*value);
  return result != 0 ? code::kDeviceControlFailed : code::kOk;
}

int CardLib::ChangePwdEx(std::uint8_t* a, std::uint8_t* b, std::uint8_t* c, std::uint8_t* d,
                         int e, int f, int g) {
  const auto change = cardData_.Find<CardDataChangeFn>(reader_.Values().cardDataNames.changePwdEx);
  if (change == nullptr) return code::kNoCardDataLibrary;
  return LowByte(change(a, b, c, d, e, f, g));
}

int CardLib::GetVersion(char* out) const {
  if (out == nullptr) return code::kInvalidArgument;
  const char* text = reader_.Values().versionText;
  // The + 1 copies the terminating zero too, so a 22-character text needs 23 bytes at out.
  std::memcpy(out, text, std::strlen(text) + 1);
  return code::kOk;
}

}  // namespace cardlib
