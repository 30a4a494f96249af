// `cardstation printer ...` and the printer part of the demo, on KRTPrinter's exports
// looked up by name in the loaded library, as an application would.
#include "printer_commands.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "platform/spooler.h"
#include "printer_api.h"
#include "printer_mag_commands.h"

namespace cardstation {
namespace {

// Turns a type number from the library into a name for display. A number outside the table still
// gives usable text, so 305 becomes "type 305".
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

// Gives the wording for result codes in the plain printer commands. The stripe commands have their
// own table, since some codes are worded differently there.
std::string PrinterResultText(int code) {
  static constexpr KnownResult kKnown[] = {
      {-1, "printer mechanical error"}, {1, "broken ribbon"}, {3, "mechanical error"},
      {4, "out of cards"}, {7, "print head open"}, {8, "out of ribbon"},
      {10, "argument out of range"}, {14, "command error"}, {35, "check ribbon"},
      {60, "not available for this printer type, or no known type"},
      {61, "cannot open the printer, or it does not answer the type queries"},
      {62, "cannot read the printer's driver information"},
      {63, "the spooler query failed: no answer from the printer"},
      {65, "no handle"}, {66, "the spooler refused to close the handle"},
  };
  // A code without an entry is shown as its bare number.
  return KnownResultText(code, kKnown).value_or(std::to_string(code));
}

constexpr const char* kUsage =
    "usage: cardstation printer list\n"
    "       cardstation printer status   [--queue NAME]\n"
    "       cardstation printer send CMD [--queue NAME]   (ESC and CR are added)\n"
    "       cardstation printer eject    [--queue NAME]\n"
    "       cardstation printer test-card [KIND] [--queue NAME]\n"
    "       cardstation printer mag read|write ... | printer info   (printer mag --help)\n"
    "The queue defaults to \"Card Printer A\"; list shows every queue and takes none.\n"
    "test-card KIND: 1, 2 or 3 prints the printer's test card of that kind; 0 or none\n"
    "its default one.\n";

// Goes through the spooler's queues and tries to open each one to learn its type. A queue that
// does not open gets a line with the reason instead of a type, and the listing carries on, so the
// exit code is kExitOk either way.
int List(const PrinterApi& api) {
  const auto queues = platform::SystemSpooler().ListQueues();
  if (queues.empty()) {
    std::printf("no printer queues\n");
    return kExitOk;
  }
  for (const auto& wide : queues) {
    const std::string queue = platform::Utf16ToAnsi(wide);
    // Declared inside the loop so that each queue is closed before the next is opened.
    PrinterSession session(api);
    const int code = session.Open(queue);
    std::printf("%-24s %s\n", queue.c_str(),
                code == 0 ? TypeName(session.type()).c_str() : ("-- " + PrinterResultText(code)).c_str());
  }
  return kExitOk;
}

// Opening the queue is the only part that can fail this command. The two queries after it are
// optional, and a failed one is printed in its own line without changing the exit code.
int Status(const PrinterApi& api, const std::string& queue) {
  return WithPrinter(api, queue, PrinterResultText, [&](PrinterSession& s) {
    std::printf("queue    %s\ntype     %s (%d)\n", queue.c_str(), TypeName(s.type()).c_str(), s.type());
    // The table was loaded for printing, where this export may be absent; the line is then left
    // out altogether.
    if (api.GetPrinterOptions != nullptr) {
      // Zero-filled because Printable is given the whole buffer size below and relies on a zero
      // byte to find the end of the answer.
      char options[1024] = {};
      int length = 0;
      int result = 0;
      if (api.GetPrinterOptions(s.handle(), s.type(), options, &length, &result) == 1)
        std::printf("options  %s\n", Printable(options, sizeof options).c_str());
      else
        std::printf("options  -- %s\n", PrinterResultText(result).c_str());
    }
    if (api.GetPrinterStatus != nullptr) {
      int status = 0;
      // This query takes neither handle nor type. Its return value tells whether an answer came at
      // all, while status carries the printer's state, where 0 is shown as ready and other values
      // go through the result table.
      if (api.GetPrinterStatus(&status) == 1)
        std::printf("status   %s\n", status == 0 ? "ready" : PrinterResultText(status).c_str());
      else
        std::printf("status   -- no answer on the status channel\n");
    }
    return kExitOk;
  });
}

// Sends one raw command and prints the reply. The command text is passed on as typed.
int Send(const PrinterApi& api, const std::string& queue, const std::string& command) {
  return WithPrinter(api, queue, PrinterResultText, [&](PrinterSession& s) {
    unsigned char answer[1024] = {};
    unsigned length = 0;
    int result = 0;
    // The exports used here return 1 on success; on any other value the reason is in result.
    // Testing result alone would miss that distinction.
    if (api.SendCmdEx(s.handle(), s.type(), command.c_str(), answer, &length, &result) != 1)
      return Failed("sending \"" + command + "\"", result, PrinterResultText);
    // The count shown is the length the library reported, while the text stops at the first zero
    // byte, so the two can differ.
    std::printf("answer (%s): %s\n", Count(length, "byte").c_str(), Printable(answer, length).c_str());
    return kExitOk;
  });
}

// Common path for actions whose only outcome is success or a result code. The call receives the
// open session and a place for the code, and must return 1 for success; what serves both as the
// success line and as the name of the failed action.
int Simple(const PrinterApi& api, const std::string& queue, const char* what,
           const std::function<int(PrinterSession&, int*)>& call) {
  return WithPrinter(api, queue, PrinterResultText, [&](PrinterSession& s) {
    int result = 0;
    if (call(s, &result) != 1) return Failed(what, result, PrinterResultText);
    std::printf("%s: ok\n", what);
    return kExitOk;
  });
}

}  // namespace

int RunPrinterCommand(int argc, char** argv) {
  // The stripe and information verbs are offered first. An empty result means the words are not
  // theirs, and parsing goes on here; a value is a finished exit code.
  if (const auto handled = RunPrinterMagCommand(argc, argv)) return *handled;
  // Skips argv[0], the word "printer", so argc must be at least 1.
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (WantsHelp(words)) return ShowUsage(kUsage);
  const Args args = ParseArgs(words, {"--queue"}, {});
  if (!args.ok) return UsageError(args.error, kUsage);
  if (args.positional.empty()) return UsageError("printer needs a verb", kUsage);
  const std::string queue = QueueArg(args);
  const std::string& verb = args.positional[0];
  // The first positional word is the verb and the rest are its operands: "send CMD" has one
  // operand, "status" none.
  const std::size_t operands = args.positional.size() - 1;
  const std::size_t wanted = verb == "send" ? 1 : 0;
  if (verb != "list" && verb != "status" && verb != "send" && verb != "eject" && verb != "test-card") {
    return UsageError("unknown printer verb " + verb, kUsage);
  }
  // test-card accepts zero or one operand, the other verbs an exact number. "printer send" alone
  // has 0 operands where 1 is wanted and is refused, as is "printer eject now" with 1 where 0 is
  // wanted.
  if (verb == "test-card" ? operands > 1 : operands != wanted) {
    return UsageError(verb == "test-card" ? "printer test-card takes one KIND at most"
                                          : OperandCountError("printer " + verb, wanted, operands),
                      kUsage);
  }
  // QueueArg fills in a default, so queue cannot show whether the option was given; the parsed
  // values are asked instead.
  if (verb == "list" && args.values.count("--queue")) {
    return UsageError("printer list shows every queue; it takes no --queue", kUsage);
  }
  std::string error;
  // Stays 0, the default test card, unless an operand replaces it.
  std::optional<long> kind = 0;
  // The assignment sits last in the condition, so the number is parsed only for test-card with an
  // operand. "test-card 2" sets 2; an operand that does not parse leaves kind empty and ends in
  // the usage error.
  if (verb == "test-card" && operands == 1 && !(kind = ParseNumberArg("KIND", args.positional[1], 0, 3, error))) {
    return UsageError(error, kUsage);
  }

  // Loaded only once the words have passed every check, so a usage error is reported even on a
  // machine without the library.
  const auto api = LoadPrinter(PrinterUse::Printing);
  if (!api) return kExitNoLibrary;
  if (verb == "list") return List(*api);
  if (verb == "status") return Status(*api, queue);
  if (verb == "send") return Send(*api, queue, args.positional[1]);
  if (verb == "eject")
    return Simple(*api, queue, "eject", [&](PrinterSession& s, int* r) { return api->EjectCard(s.handle(), s.type(), r); });
  // Only test-card is left at this point, and kind has a value because a failed parse has already
  // returned.
  const int k = static_cast<int>(*kind);
  return Simple(*api, queue, "test card",
                [&](PrinterSession& s, int* r) { return api->PrintTestCard(s.handle(), s.type(), k, r); });
}

// Prints a sample card on the default queue as five steps sharing one session. Later steps depend
// on earlier ones: the handle and type come from the first, and the last prints the image that the
// layout step drew in the buffer.
int RunPrinterDemo() {
  // The card stays in the printer: the stripe is encoded next, then the card leaves.
  std::printf("printer: \"%s\"\n", kDefaultQueue);
  const auto api = LoadPrinter(PrinterUse::Printing);
  if (!api) return kExitNoLibrary;
  // Lives outside the steps, which capture it by reference, so the queue stays open from the first
  // step until the function returns.
  PrinterSession session(*api);
  const DemoStep steps[] = {
      {"open the queue and detect the printer type",
       [&](std::string& detail) {
         const int code = session.Open(kDefaultQueue);
         if (code == 0) detail = TypeName(session.type());
         return code;
       }},
      {"move the card to the print position",
       [&](std::string&) {
         int r = 0;
         // In the demo steps the code in r is the step's outcome, where 0 means success, and the
         // call's return value is not used.
         api->MovePrintReady(session.handle(), session.type(), &r);
         return r;
       }},
      {"print the card's panel",
       [&](std::string&) {
         int r = 0;
         api->PrintCardPanel(session.handle(), session.type(), 1, &r);
         return r;
       }},
      {"lay out the face: texts, box, bar code",
       [&](std::string& detail) {
         // Positions in dots on the 1012 x 638 card; texts are x y font height rotation
         // style colour, boxes x y width height line colour, bar codes x y type height
         // module rotation readable.
         const auto h = session.handle();
         const int t = session.type();
         // One code runs through the whole layout. After the first call that sets it, the
         // remaining drawing calls are skipped, so the code returned is that of the call that
         // failed.
         int r = 0;
         // The buffer is cleared first so that nothing from an earlier layout is printed along
         // with this one.
         api->ClrMonoImgBuf(h, t, 0, &r);
         if (r == 0) api->WriteTextEx(h, t, 60, 50, 0, 56, 0, 1, 1, "STATION CARD", 0, &r);
         if (r == 0) api->WriteTextEx(h, t, 60, 130, 0, 36, 0, 0, 1, "Card holder 0001", 0, &r);
         if (r == 0) api->WriteTextEx(h, t, 60, 180, 1, 30, 0, 2, 1, "Issued by the demo", 0, &r);
         if (r == 0) api->WriteBoxEx(h, t, 760, 360, 200, 220, 4, 1, 0, &r);
         if (r == 0) api->WriteBarCode(h, t, 60, 420, 0, 100, 3, 0, 1, 0, "ISSUED CARD 0001", &r);
         if (r == 0) detail = "3 texts, a box, a Code 128 of \"ISSUED CARD 0001\"";
         return r;
       }},
      {"print the monochrome panel",
       [&](std::string&) {
         int r = 0;
         api->PrintMonoImgBuf(session.handle(), session.type(), &r);
         return r;
       }},
  };
  if (const int code = RunDemoSteps('P', steps, PrinterResultText); code != kExitOk) return code;
  std::printf("card printed\n");
  return kExitOk;
}

}  // namespace cardstation
