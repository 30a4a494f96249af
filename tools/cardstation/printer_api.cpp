/*
 * Resolves KRTPrinter's exports into a table and gives the printer commands their common frame. A
 * command loads the table for its kind of use, opens a queue through a PrinterSession and works
 * with that session's handle and type; the handle is closed when the session goes out of scope.
 * The table must outlive the session, which holds only a reference to it. Demo runs use the same
 * table but hand their work over as a list of steps, run in order until one fails.
 */
#include "printer_api.h"

#include <cstdio>

#include "library_locator.h"

namespace cardstation {

std::optional<PrinterApi> LoadPrinter(PrinterUse use) {
  std::string error;
  PrinterApi api;
  api.library = LoadStationLibrary("KRTPrinter", error);
  if (api.library) {
    const bool printing = use == PrinterUse::Printing;
    const bool stripe = use == PrinterUse::Stripe;
    bool complete = true;
    // The first needed export that is missing names the failure.
    const auto find = [&](const char* name, auto& function, bool needed) {
      std::string why;
      // The lookup stands first in the condition so that exports not needed for this use are tried
      // too. A missing one of those does not fail the load, so a caller must test such a pointer
      // before calling it, as the status command does.
      if (!FindExport(*api.library, name, function, why) && needed && complete) {
        complete = false;
        error = why;
      }
    };
    find("KRTGetHandle", api.GetHandle, true);
    find("KRTCloseHandle", api.CloseHandle, true);
    find("KRTPRNSendCmdEx", api.SendCmdEx, printing);
    find("KRTPRNMovePrintReady", api.MovePrintReady, printing);
    find("KRTPRNPrintCardPanel", api.PrintCardPanel, printing);
    find("KRTPRNClrMonoImgBuf", api.ClrMonoImgBuf, printing);
    find("KRTPRNWriteTextEx", api.WriteTextEx, printing);
    find("KRTPRNWriteBoxEx", api.WriteBoxEx, printing);
    find("KRTPRNWriteBarCode", api.WriteBarCode, printing);
    find("KRTPRNPrintMonoImgBuf", api.PrintMonoImgBuf, printing);
    find("KRTPRNEjectCard", api.EjectCard, true);
    find("KRTPRNPrintTestCard", api.PrintTestCard, printing);
    find("KRTPRNWriteMag", api.WriteMag, stripe);
    find("KRTPRNReadMagByTrk", api.ReadMagByTrk, stripe);
    find("KRTPRNGetPrinterOptions", api.GetPrinterOptions, stripe);
    find("KRTPRNGetPrinterSerialNumber", api.GetPrinterSerialNumber, stripe);
    find("KRTPRNGetPrintHeadSerialNumber", api.GetPrintHeadSerialNumber, stripe);
    find("KRTPRNGetPrintCount", api.GetPrintCount, stripe);
    find("KRTPRNGetChecksum", api.GetChecksum, stripe);
    find("KRTPRNGetCleaningParam", api.GetCleaningParam, stripe);
    find("KRTPRNGetSDKVer", api.GetSDKVer, stripe);
    find("KRTPRNGetPrinterStatus", api.GetPrinterStatus, stripe);
    if (complete) return api;
  }
  // Both failures end here: error holds either the loader's reason or the first missing export.
  std::fprintf(stderr, "cardstation: %s\n", error.c_str());
  return std::nullopt;
}

PrinterSession::~PrinterSession() {
  // The handle is null when Open was never called or yielded no handle, and then there is nothing
  // to close. A destructor cannot return a code, so the result of closing is dropped.
  if (handle_ != nullptr) {
    int ignored = 0;
    api_.CloseHandle(handle_, &ignored);
  }
}

int PrinterSession::Open(const std::string& queue) {
  int result = 0;
  // One call fills both the handle and the printer type, so type() means something only after an
  // Open that returned 0.
  api_.GetHandle(&handle_, queue.c_str(), &type_, &result);
  return result;
}

int WithPrinter(const PrinterApi& api, const std::string& queue, ResultTexts texts,
                const std::function<int(PrinterSession&)>& body) {
  PrinterSession session(api);
  const int code = session.Open(queue);
  // The session's destructor runs on this return as well as after body.
  if (code != 0) return Failed("opening \"" + queue + "\"", code, texts);
  return body(session);
}

std::string QueueArg(const Args& args) {
  const auto it = args.values.find("--queue");
  return it != args.values.end() ? it->second : kDefaultQueue;
}

std::string Printable(const char* data, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length && data[i] != '\0'; ++i) {
    // The cast matters where char is signed: byte 0x9C would otherwise be negative. "A", 0x1B, "B"
    // comes out as "A.B".
    const auto c = static_cast<unsigned char>(data[i]);
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  return text;
}

int RunDemoSteps(char tag, std::span<const DemoStep> steps, ResultTexts texts) {
  const int count = static_cast<int>(steps.size());
  for (int i = 0; i < count; ++i) {
    const DemoStep& step = steps[static_cast<std::size_t>(i)];
    std::printf("[%c%d/%d] %-44s", tag, i + 1, count, step.title);
    // The title has no newline yet, so it is flushed to be visible while the step runs.
    std::fflush(stdout);
    std::string detail;
    const int code = step.run(detail);
    if (code != 0) {
      std::printf("FAILED%s%s\n", detail.empty() ? "" : "  ", detail.c_str());
      return Failed(step.title, code, texts);
    }
    std::printf("ok%s%s\n", detail.empty() ? "" : "  ", detail.c_str());
  }
  return kExitOk;
}

}  // namespace cardstation
