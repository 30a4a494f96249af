// KRTPrinter's exports, looked up by name in the loaded library, and what the printer
// commands do alike on them: opening a queue, reporting result codes, showing answers,
// running the demo steps.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "KRTPrinter.h"
#include "cli.h"
#include "platform/library.h"

namespace cardstation {

constexpr const char* kDefaultQueue = "Card Printer A";

struct PrinterApi {
  std::shared_ptr<platform::LoadedLibrary> library;
  decltype(&::KRTGetHandle) GetHandle = nullptr;
  decltype(&::KRTCloseHandle) CloseHandle = nullptr;
  decltype(&::KRTPRNSendCmdEx) SendCmdEx = nullptr;
  decltype(&::KRTPRNMovePrintReady) MovePrintReady = nullptr;
  decltype(&::KRTPRNPrintCardPanel) PrintCardPanel = nullptr;
  decltype(&::KRTPRNClrMonoImgBuf) ClrMonoImgBuf = nullptr;
  decltype(&::KRTPRNWriteTextEx) WriteTextEx = nullptr;
  decltype(&::KRTPRNWriteBoxEx) WriteBoxEx = nullptr;
  decltype(&::KRTPRNWriteBarCode) WriteBarCode = nullptr;
  decltype(&::KRTPRNPrintMonoImgBuf) PrintMonoImgBuf = nullptr;
  decltype(&::KRTPRNEjectCard) EjectCard = nullptr;
  decltype(&::KRTPRNPrintTestCard) PrintTestCard = nullptr;
  decltype(&::KRTPRNWriteMag) WriteMag = nullptr;
  decltype(&::KRTPRNReadMagByTrk) ReadMagByTrk = nullptr;
  decltype(&::KRTPRNGetPrinterOptions) GetPrinterOptions = nullptr;
  decltype(&::KRTPRNGetPrinterSerialNumber) GetPrinterSerialNumber = nullptr;
  decltype(&::KRTPRNGetPrintHeadSerialNumber) GetPrintHeadSerialNumber = nullptr;
  decltype(&::KRTPRNGetPrintCount) GetPrintCount = nullptr;
  decltype(&::KRTPRNGetChecksum) GetChecksum = nullptr;
  decltype(&::KRTPRNGetCleaningParam) GetCleaningParam = nullptr;
  decltype(&::KRTPRNGetSDKVer) GetSDKVer = nullptr;
  decltype(&::KRTPRNGetPrinterStatus) GetPrinterStatus = nullptr;
};

// The exports a command cannot do without. Printing takes the options and status
// queries when the library has them (earlier versions lack them); the stripe and
// information commands need every query of their own.
enum class PrinterUse { Printing, Stripe };

// Nullopt, with the reason on stderr, when the library cannot be loaded or lacks an
// export that `use` needs; the caller's exit code is then kExitNoLibrary.
std::optional<PrinterApi> LoadPrinter(PrinterUse use);

// One open printer queue; closed when it goes.
class PrinterSession {
 public:
  explicit PrinterSession(const PrinterApi& api) : api_(api) {}
  ~PrinterSession();
  PrinterSession(const PrinterSession&) = delete;
  PrinterSession& operator=(const PrinterSession&) = delete;

  // The result code of KRTGetHandle.
  int Open(const std::string& queue);
  void* handle() const { return handle_; }
  int type() const { return type_; }

 private:
  const PrinterApi& api_;
  void* handle_ = nullptr;
  int type_ = 0;
};

// Opens `queue` and runs `body` on it; a failed open is reported with `texts`.
int WithPrinter(const PrinterApi& api, const std::string& queue, ResultTexts texts,
                const std::function<int(PrinterSession&)>& body);

// The --queue value, else kDefaultQueue.
std::string QueueArg(const Args& args);

// Answers and track data as one printable line: up to the first zero byte, control
// bytes shown as '.'.
std::string Printable(const char* data, std::size_t length);
inline std::string Printable(const unsigned char* data, std::size_t length) {
  return Printable(reinterpret_cast<const char*>(data), length);
}

struct DemoStep {
  const char* title;
  // A result code, 0 for success; `detail` is shown after "ok" or "FAILED".
  std::function<int(std::string& detail)> run;
};

// Runs the steps as "[<tag>n/N] title  ok"; the first failure ends the run and is
// reported with `texts`. Returns the exit code.
int RunDemoSteps(char tag, std::span<const DemoStep> steps, ResultTexts texts);

}  // namespace cardstation
