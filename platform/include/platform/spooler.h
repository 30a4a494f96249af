// The print spooler as the printer library sees it: queues opened by name, driver
// information, the printer-data query that carries printer commands, and the queue's
// record at level 2 (its name and default device mode). The queues of the virtual device
// bus (printers/<queue>/) when CARDSTATION_VBUS is set; otherwise winspool on Windows,
// and no queues on Linux.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Opaque spooler handle; what the printer library hands its caller as the printer handle.
using PrinterHandle = void*;

// Status codes of the spooler calls (the Windows numbers on every platform).
constexpr std::uint32_t kSpoolSuccess = 0;
constexpr std::uint32_t kSpoolFileNotFound = 2;
constexpr std::uint32_t kSpoolAccessDenied = 5;
constexpr std::uint32_t kSpoolInvalidHandle = 6;
constexpr std::uint32_t kSpoolInvalidData = 13;
constexpr std::uint32_t kSpoolInsufficientBuffer = 122;
constexpr std::uint32_t kSpoolMoreData = 234;
constexpr std::uint32_t kSpoolDeviceNotConnected = 1167;
constexpr std::uint32_t kSpoolTimeout = 1460;

constexpr std::uint32_t kPrinterAllAccess = 0xF000C;
constexpr std::uint32_t kPrinterAccessAdminister = 0x4;
constexpr std::uint32_t kRegBinary = 3;

// What the library needs of a queue's level-2 record.
struct PrinterInfo2 {
  std::u16string printerName;
  std::vector<std::uint8_t> devMode;  // the whole DEVMODEW record incl. its private part; empty when none
};

class Spooler {
 public:
  virtual ~Spooler() = default;

  // OpenPrinterW with no data type and no device mode.
  virtual bool OpenQueue(const std::u16string& name, std::uint32_t access, PrinterHandle& handle) = 0;
  virtual bool CloseQueue(PrinterHandle handle) = 0;

  // GetPrinterDriverW at level 1: fails with `needed` set when `capacity` is too small.
  virtual bool GetDriverInfo1(PrinterHandle handle, std::uint8_t* buffer, std::uint32_t capacity,
                              std::uint32_t& needed) = 0;

  // GetPrinterDataW: `valueName` is zero-terminated UTF-16 units. Returns the status.
  virtual std::uint32_t QueryData(PrinterHandle handle, const char16_t* valueName,
                                  std::uint32_t& type, std::uint8_t* buffer,
                                  std::uint32_t capacity, std::uint32_t& needed) = 0;

  // GetPrinterW at level 2 (size query, then the record).
  virtual bool GetPrinterInfo2(PrinterHandle handle, PrinterInfo2& info) = 0;

  // SetPrinterW at level 2: the queue's current record with its device mode replaced.
  virtual bool SetPrinterDevMode(PrinterHandle handle, const std::vector<std::uint8_t>& devMode) = 0;

  // Names of the installed queues.
  virtual std::vector<std::u16string> ListQueues() = 0;
};

// The spooler of this build.
Spooler& SystemSpooler();

// Text conversion the way the spooler's callers do it: the ANSI code page on Windows,
// UTF-8 on Linux. Characters that do not convert become '?'.
std::u16string AnsiToUtf16(std::string_view text);
std::string Utf16ToAnsi(std::u16string_view text);

}  // namespace platform
