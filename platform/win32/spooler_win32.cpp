// The spooler through winspool.
#include "platform/spooler.h"

#include "backends.h"
#include "vbus.h"

#include <cstring>

#include <windows.h>
#include <winspool.h>

#include "text_win32.h"

namespace platform {
namespace {

// wchar_t is 16 bits wide on Windows, so the cast changes only the type and neither copies nor
// converts text.
wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

// String fields of the winspool records may be null; those become empty text instead of being
// read.
std::u16string FromWide(const wchar_t* text) {
  return text != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

// GetPrinterW at level 2 into a buffer of its own: the size query must fail with 122.
bool ReadLevel2(HANDLE handle, std::vector<BYTE>& buffer) {
  // The first call has no buffer and is made only to learn the size, so its success counts as a
  // failure here just as another error code does. If the record grows between the two calls, the
  // second one fails and the caller gets false.
  DWORD needed = 0;
  if (GetPrinterW(handle, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed == 0)
    return false;
  buffer.assign(needed, 0);
  return GetPrinterW(handle, 2, buffer.data(), needed, &needed) != FALSE;
}

// Each method passes on the winspool result without retrying. The level 2 calls share ReadLevel2,
// and text read from a record is copied out before its buffer goes away.
class Win32Spooler final : public Spooler {
 public:
  bool OpenQueue(const std::u16string& name, std::uint32_t access, PrinterHandle& handle) override {
    // The requested access is fixed when the queue is opened, so a later SetPrinterDevMode on the
    // handle depends on what was asked for here. The handle is written only on success and must be
    // given back through CloseQueue.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    std::u16string copy = name;  // OpenPrinterW takes a non-const name
    HANDLE opened = nullptr;
    if (!OpenPrinterW(Wide(copy.data()), &opened, &defaults)) return false;
    handle = opened;
    return true;
  }

  bool CloseQueue(PrinterHandle handle) override { return ::ClosePrinter(handle) != FALSE; }

  bool GetDriverInfo1(PrinterHandle handle, std::uint8_t* buffer, std::uint32_t capacity,
                      std::uint32_t& needed) override {
    DWORD size = 0;
    const BOOL ok = GetPrinterDriverW(handle, nullptr, 1, buffer, capacity, &size);
    // The size goes out on failure too, so a caller whose buffer was too small can allocate that
    // much and ask again.
    needed = size;
    return ok != FALSE;
  }

  std::uint32_t QueryData(PrinterHandle handle, const char16_t* valueName, std::uint32_t& type,
                               std::uint8_t* buffer, std::uint32_t capacity,
                               std::uint32_t& needed) override {
    DWORD valueType = type;
    DWORD size = 0;
    std::u16string name = valueName;
    const DWORD status =
        GetPrinterDataW(handle, Wide(name.data()), &valueType, buffer, capacity, &size);
    type = valueType;
    needed = size;
    // The raw Win32 status is returned rather than a bool, which lets a caller tell a short buffer
    // from a missing value. The type and needed size are stored whatever the status is.
    return status;
  }

  bool GetPrinterInfo2(PrinterHandle handle, PrinterInfo2& info) override {
    std::vector<BYTE> buffer;
    if (!ReadLevel2(handle, buffer)) return false;
    const auto* record = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    info.printerName = FromWide(record->pPrinterName);
    info.devMode.clear();
    if (record->pDevMode != nullptr) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(record->pDevMode);
      // The driver's private bytes follow the public structure, so both lengths are added: a
      // dmSize of 220 with a dmDriverExtra of 100 copies 320 bytes. Copying sizeof(DEVMODEW) would
      // lose the part that SetDualSidedMode edits.
      info.devMode.assign(bytes, bytes + record->pDevMode->dmSize + record->pDevMode->dmDriverExtra);
    }
    return true;
  }

  bool SetPrinterDevMode(PrinterHandle handle, const std::vector<std::uint8_t>& devMode) override {
    std::vector<BYTE> buffer;
    if (!ReadLevel2(handle, buffer)) return false;
    // Level 2 sets the whole record at once, so the current one is read first and only its device
    // mode pointer is replaced. The other fields point into buffer, which must stay alive until
    // SetPrinterW returns. An empty devMode leaves the record's own device mode in place.
    auto* record = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    // An aligned copy of the device mode for the record to point at.
    std::vector<DEVMODEW> storage((devMode.size() + sizeof(DEVMODEW) - 1) / sizeof(DEVMODEW) + 1);
    if (!devMode.empty()) {
      std::memcpy(storage.data(), devMode.data(), devMode.size());
      record->pDevMode = storage.data();
    }
    return SetPrinterW(handle, 2, buffer.data(), 0) != FALSE;
  }

  std::vector<std::u16string> ListQueues() override {
    std::vector<std::u16string> names;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD count = 0;
    // The result is ignored because this call only measures. A needed size of 0 means there is
    // nothing to list, and a failed enumeration looks the same to the caller: an empty list.
    EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
    if (needed == 0) return names;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &count)) return names;
    const auto* records = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) names.push_back(FromWide(records[i].pPrinterName));
    return names;
  }
};

}  // namespace

Spooler& SystemSpooler() {
  if (vbus::BusRoot()) return vbus::BusSpooler();
  static Win32Spooler spooler;
  return spooler;
}

// The result of ToWide is not passed on: a failed conversion leaves the text empty, and so does
// empty input.
std::u16string AnsiToUtf16(std::string_view text) {
  std::wstring wide;
  win32::ToWide(CP_ACP, text, wide);
  return {reinterpret_cast<const char16_t*>(wide.data()), wide.size()};
}

std::string Utf16ToAnsi(std::u16string_view text) {
  return win32::FromWide(CP_ACP, {reinterpret_cast<const wchar_t*>(text.data()), text.size()});
}

}  // namespace platform
