// `cardstation printer ...` and the printer part of the demo, on KRTPrinter's exports
// looked up by name in the loaded library, as an application would.
#include "printer_commands.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KRTPrinter.h"
#include "cli.h"
#include "library_locator.h"
#include "platform/spooler.h"
#include "printer_mag_commands.h"

namespace cardstation {
namespace {

constexpr const char* kDefaultQueue = "Card Printer A";

// Exports of the later library versions that the tool uses when they are there.
using GetOptionsFn = int(STATION_CALL*)(void*, int, char*, int*, int*);
using GetStatusFn = int(STATION_CALL*)(int*);

struct PrinterApi {
  std::shared_ptr<platform::LoadedLibrary> library;
  decltype(&::KRTGetHandle) GetHandle = nullptr;
  decltype(&::KRTCloseHandle) CloseHandle = nullptr;
  decltype(&::KRTPRNSendCmdEx) SendCmdEx = nullptr;
  decltype(&::KRTPRNMovePrintReady) MovePrintReady = nullptr;
  decltype(&::KRTPRNPrintCardPanel) PrintCardPanel = nullptr;
  decltype(&::KRTPRNEjectCard) EjectCard = nullptr;
  decltype(&::KRTPRNPrintTestCard) PrintTestCard = nullptr;
  GetOptionsFn GetPrinterOptions = nullptr;  // may be absent
  GetStatusFn GetPrinterStatus = nullptr;    // may be absent
};

template <typename F>
bool Resolve(platform::LoadedLibrary& library, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(library.Find(name));
  if (function == nullptr) error = std::string("the library has no function ") + name;
  return function != nullptr;
}

std::optional<PrinterApi> LoadPrinter(std::string& error) {
  PrinterApi api;
  api.library = LoadStationLibrary("KRTPrinter", error);
  if (!api.library) return std::nullopt;
  platform::LoadedLibrary& l = *api.library;
  const bool all = Resolve(l, "KRTGetHandle", api.GetHandle, error) &&
                   Resolve(l, "KRTCloseHandle", api.CloseHandle, error) &&
                   Resolve(l, "KRTPRNSendCmdEx", api.SendCmdEx, error) &&
                   Resolve(l, "KRTPRNMovePrintReady", api.MovePrintReady, error) &&
                   Resolve(l, "KRTPRNPrintCardPanel", api.PrintCardPanel, error) &&
                   Resolve(l, "KRTPRNEjectCard", api.EjectCard, error) &&
                   Resolve(l, "KRTPRNPrintTestCard", api.PrintTestCard, error);
  if (!all) return std::nullopt;
  std::string ignored;
  Resolve(l, "KRTPRNGetPrinterOptions", api.GetPrinterOptions, ignored);
  Resolve(l, "KRTPRNGetPrinterStatus", api.GetPrinterStatus, ignored);
  return api;
}

std::string TypeName(int type) {
  struct Known {
    int type;
    const char* name;
  };
  static const Known kTypes[] = {{301, "PrinterTypeA1"}, {302, "PrinterTypeA2"}, {303, "PrinterTypeA3"},
                                 {411, "PrinterTypeB1"}, {412, "PrinterTypeB2"}, {413, "PrinterTypeB3"},
                                 {414, "PrinterTypeB4"}, {521, "PrinterTypeC1"}, {522, "PrinterTypeC2"}};
  for (const Known& known : kTypes)
    if (known.type == type) return known.name;
  return "type " + std::to_string(type);
}

std::string PrinterResultText(int code) {
  struct Known {
    int code;
    const char* text;
  };
  static const Known kKnown[] = {
      {-1, "printer mechanical error"}, {1, "broken ribbon"}, {3, "mechanical error"},
      {4, "out of cards"}, {7, "print head open"}, {8, "out of ribbon"},
      {10, "argument out of range"}, {14, "command error"}, {35, "check ribbon"},
      {60, "not available for this printer type, or no known type"},
      {61, "cannot open the printer, or it does not answer the type queries"},
      {62, "cannot read the printer's driver information"},
      {63, "the spooler query failed: no answer from the printer"},
      {65, "no handle"}, {66, "the spooler refused to close the handle"},
  };
  for (const Known& known : kKnown)
    if (known.code == code) return std::to_string(code) + " (" + known.text + ")";
  return std::to_string(code);
}

int PrinterFailed(const std::string& what, int code) {
  std::fprintf(stderr, "cardstation: %s failed: %s\n", what.c_str(), PrinterResultText(code).c_str());
  return kExitFailed;
}

// One open printer; closed when it goes.
class Session {
 public:
  explicit Session(const PrinterApi& api) : api_(api) {}
  ~Session() {
    if (handle_ != nullptr) {
      int ignored = 0;
      api_.CloseHandle(handle_, &ignored);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The result code of KRTGetHandle.
  int Open(const std::string& queue) {
    int result = 0;
    api_.GetHandle(&handle_, queue.c_str(), &type_, &result);
    return result;
  }
  void* handle() const { return handle_; }
  int type() const { return type_; }

 private:
  const PrinterApi& api_;
  void* handle_ = nullptr;
  int type_ = 0;
};

std::string Printable(const unsigned char* data, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = data[i];
    if (c == 0) break;
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  return text;
}

void Usage() {
  std::fprintf(stderr,
               "usage: cardstation printer list\n"
               "       cardstation printer status   [--queue NAME]\n"
               "       cardstation printer send CMD [--queue NAME]   (ESC and CR are added)\n"
               "       cardstation printer eject    [--queue NAME]\n"
               "       cardstation printer test-card [KIND] [--queue NAME]\n"
               "The queue defaults to \"%s\".\n",
               kDefaultQueue);
}

int List(const PrinterApi& api) {
  const auto queues = platform::SystemSpooler().ListQueues();
  if (queues.empty()) {
    std::printf("no printer queues\n");
    return kExitOk;
  }
  for (const auto& wide : queues) {
    const std::string queue = platform::Utf16ToAnsi(wide);
    Session session(api);
    const int code = session.Open(queue);
    std::printf("%-24s %s\n", queue.c_str(),
                code == 0 ? TypeName(session.type()).c_str() : ("-- " + PrinterResultText(code)).c_str());
  }
  return kExitOk;
}

// Opens the queue and runs `body` with the session; reports a failed open.
int WithPrinter(const PrinterApi& api, const std::string& queue,
                const std::function<int(Session&)>& body) {
  Session session(api);
  const int code = session.Open(queue);
  if (code != 0) return PrinterFailed("opening \"" + queue + "\"", code);
  return body(session);
}

int Status(const PrinterApi& api, const std::string& queue) {
  return WithPrinter(api, queue, [&](Session& s) {
    std::printf("queue    %s\ntype     %s (%d)\n", queue.c_str(), TypeName(s.type()).c_str(), s.type());
    if (api.GetPrinterOptions != nullptr) {
      char options[1024] = {};
      int length = 0;
      int result = 0;
      if (api.GetPrinterOptions(s.handle(), s.type(), options, &length, &result) == 1)
        std::printf("options  %s\n", Printable(reinterpret_cast<unsigned char*>(options), sizeof options).c_str());
      else
        std::printf("options  -- %s\n", PrinterResultText(result).c_str());
    }
    if (api.GetPrinterStatus != nullptr) {
      int status = 0;
      if (api.GetPrinterStatus(&status) == 1)
        std::printf("status   %s\n", status == 0 ? "ready" : PrinterResultText(status).c_str());
      else
        std::printf("status   -- no answer on the status channel\n");
    }
    return kExitOk;
  });
}

int Send(const PrinterApi& api, const std::string& queue, const std::string& command) {
  return WithPrinter(api, queue, [&](Session& s) {
    unsigned char answer[1024] = {};
    unsigned length = 0;
    int result = 0;
    if (api.SendCmdEx(s.handle(), s.type(), command.c_str(), answer, &length, &result) != 1)
      return PrinterFailed("sending \"" + command + "\"", result);
    std::printf("answer (%u bytes): %s\n", length, Printable(answer, length).c_str());
    return kExitOk;
  });
}

int Simple(const PrinterApi& api, const std::string& queue, const char* what,
           const std::function<int(Session&, int*)>& call) {
  return WithPrinter(api, queue, [&](Session& s) {
    int result = 0;
    if (call(s, &result) != 1) return PrinterFailed(what, result);
    std::printf("%s: ok\n", what);
    return kExitOk;
  });
}

}  // namespace

int RunPrinterCommand(int argc, char** argv) {
  if (const auto handled = RunPrinterMagCommand(argc, argv)) return *handled;
  const std::vector<std::string> words(argv + 1, argv + argc);
  const Args args = ParseArgs(words, {"--queue"}, {"--help"});
  if (!args.ok) {
    std::fprintf(stderr, "cardstation: %s\n", args.error.c_str());
    Usage();
    return kExitUsage;
  }
  if (args.positional.empty() || args.flags.count("--help") != 0 || args.positional[0] == "help") {
    Usage();
    return args.positional.empty() ? kExitUsage : kExitOk;
  }
  const auto queueArg = args.values.find("--queue");
  const std::string queue = queueArg != args.values.end() ? queueArg->second : kDefaultQueue;
  const std::string& verb = args.positional[0];
  const std::size_t operands = args.positional.size() - 1;

  std::string error;
  const auto api = LoadPrinter(error);
  if (!api) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    return kExitNoLibrary;
  }
  if (verb == "list" && operands == 0) return List(*api);
  if (verb == "status" && operands == 0) return Status(*api, queue);
  if (verb == "send" && operands == 1) return Send(*api, queue, args.positional[1]);
  if (verb == "eject" && operands == 0)
    return Simple(*api, queue, "eject", [&](Session& s, int* r) { return api->EjectCard(s.handle(), s.type(), r); });
  if (verb == "test-card" && operands <= 1) {
    std::optional<long> kind = 0;
    if (operands == 1) kind = ParseInt(args.positional[1], 0, 3);
    if (!kind) {
      Usage();
      return kExitUsage;
    }
    const int k = static_cast<int>(*kind);
    return Simple(*api, queue, "test card",
                  [&](Session& s, int* r) { return api->PrintTestCard(s.handle(), s.type(), k, r); });
  }
  Usage();
  return kExitUsage;
}

int RunPrinterDemo() {
  std::printf("printer: \"%s\"\n", kDefaultQueue);
  std::string error;
  const auto api = LoadPrinter(error);
  if (!api) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    return kExitNoLibrary;
  }
  Session session(*api);
  struct Step {
    const char* title;
    std::function<int()> run;
  };
  const Step steps[] = {
      {"open the queue and detect the printer type", [&] { return session.Open(kDefaultQueue); }},
      {"move the card to the print position",
       [&] {
         int r = 0;
         api->MovePrintReady(session.handle(), session.type(), &r);
         return r;
       }},
      {"print the card's panel",
       [&] {
         int r = 0;
         api->PrintCardPanel(session.handle(), session.type(), 1, &r);
         return r;
       }},
      {"eject the card",
       [&] {
         int r = 0;
         api->EjectCard(session.handle(), session.type(), &r);
         return r;
       }},
  };
  const int count = static_cast<int>(std::size(steps));
  for (int i = 0; i < count; ++i) {
    std::printf("[P%d/%d] %-44s", i + 1, count, steps[i].title);
    std::fflush(stdout);
    const int code = steps[i].run();
    if (code != 0) {
      std::printf("FAILED\n");
      return PrinterFailed(steps[i].title, code);
    }
    if (i == 0)
      std::printf("ok  %s\n", TypeName(session.type()).c_str());
    else
      std::printf("ok\n");
  }
  std::printf("card printed and ejected\n");
  return kExitOk;
}

}  // namespace cardstation
