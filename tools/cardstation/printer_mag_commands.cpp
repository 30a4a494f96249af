/*
 * Reads and writes the magnetic stripe and shows the printer's data, each on one open queue. The
 * command entry point first decides whether the words belong to it, then settles action, tracks
 * and queue from them, and only after that loads the library and opens the printer. The chosen
 * action runs inside WithPrinter, so a failed open is reported in one place. The demo part holds
 * its own session and encodes, verifies and ejects a card in steps. All results here are worded by
 * the stripe table, not by the one for plain printer commands.
 */
#include "printer_mag_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "printer_api.h"

namespace cardstation {
namespace {

// Wording for result codes as the stripe commands meet them, including track and encoder errors
// that the plain printer table lacks. A code without an entry is shown as its number.
std::string MagResultText(int code) {
  static constexpr KnownResult kKnown[] = {
      {4, "out of cards"}, {6, "no card in the encoder"}, {7, "print head open"}, {8, "out of ribbon"},
      {10, "argument out of range"},
      {40, "track data refused: empty, a character outside the track's set, or too long"},
      {41, "encoder write error"}, {42, "reading error"}, {43, "encoder mechanical error"},
      {44, "encoder not responding"}, {45, "no magnetic encoder, or card jam"},
      {49, "encoding error"}, {50, "magnetic error"}, {51, "blank track"},
      {54, "sequence error"}, {60, "not available for this printer type"},
      {61, "cannot open the printer"}, {63, "no answer from the printer"},
      {64, "bad track number"},
  };
  return KnownResultText(code, kKnown).value_or(std::to_string(code));
}

constexpr const char* kUsage =
    "usage: cardstation printer mag read  [--tracks 1,2,3] [--queue NAME]\n"
    "       cardstation printer mag write [--t1 TEXT] [--t2 TEXT] [--t3 TEXT] [--queue NAME]\n"
    "       cardstation printer info      [--queue NAME]\n"
    "Track 1 takes A-Z, 0-9, space and $()-./^; tracks 2 and 3 take 0-9 and =.\n"
    "--tracks lists tracks 1 to 3, comma between. The queue defaults to \"Card Printer A\".\n";

// "1,3" -> {1, 3}; empty on a bad list.
std::vector<int> ParseTrackList(const std::string& text) {
  std::vector<int> tracks;
  std::size_t start = 0;
  // The bound includes text.size() so that the empty piece after a trailing comma still goes to
  // ParseInt instead of being silently dropped.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    // For "1,3" the first pass finds the comma at 1 and takes "1", then start becomes 2. The
    // second finds no comma, and substr cuts the huge count down to the rest, "3".
    const auto track = ParseInt(text.substr(start, comma - start), 1, 3);
    // One bad piece discards the tracks already collected, so the caller can tell a bad list by
    // its being empty.
    if (!track) return {};
    // Order and repeats are kept: "2,2" reads track 2 twice.
    tracks.push_back(static_cast<int>(*track));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return tracks;
}

// Tries each requested track even after one has failed and prints a line for each. The exit code
// is a failure if at least one track failed for a reason other than being blank.
int ReadTracks(const PrinterApi& api, PrinterSession& session, const std::vector<int>& tracks) {
  int failures = 0;
  for (const int track : tracks) {
    // A fresh zeroed buffer for each track keeps one track's data out of the next one's line.
    char buffer[1024] = {};
    unsigned length = 0;
    int result = 0;
    if (api.ReadMagByTrk(session.handle(), session.type(), track, buffer, &length, &result) == 1) {
      std::printf("track %d  %s\n", track, Printable(buffer, length).c_str());
    } else {
      std::printf("track %d  -- %s\n", track, MagResultText(result).c_str());
      // A blank track is an answer, not a failure of the read.
      if (result != 51) ++failures;
    }
  }
  return failures == 0 ? kExitOk : kExitFailed;
}

// The array holds the texts for tracks 1 to 3, with null for a track not being written.
int WriteTracks(const PrinterApi& api, PrinterSession& session, const std::string* texts[3]) {
  // Bit 0 stands for track 1, bit 1 for track 2 and bit 2 for track 3. Texts for tracks 1 and 3
  // give 1 | 4 = 5, and track 2 is passed as a null pointer.
  int mask = 0;
  for (int i = 0; i < 3; ++i)
    if (texts[i] != nullptr) mask |= 1 << i;
  int result = 0;
  if (api.WriteMag(session.handle(), session.type(), mask, texts[0] ? texts[0]->c_str() : nullptr,
                   texts[1] ? texts[1]->c_str() : nullptr, texts[2] ? texts[2]->c_str() : nullptr,
                   &result) != 1)
    return Failed("writing the stripe", result, MagResultText);
  std::printf("stripe encoded (tracks:%s%s%s)\n", texts[0] ? " 1" : "", texts[1] ? " 2" : "",
              texts[2] ? " 3" : "");
  return kExitOk;
}

// Asks for one value after another and prints a line for each, with the reason in place of a value
// that could not be had. A failed query neither stops the rest nor changes the exit code. The
// pointers are called without null tests, which requires a table loaded with PrinterUse::Stripe.
int Info(const PrinterApi& api, PrinterSession& s) {
  char text[1024];
  int length = 0;
  int result = 0;
  // The three text queries have the same signature, so one lambda serves them all, sharing the
  // buffer and result code.
  const auto textLine = [&](const char* label, decltype(api.GetPrinterOptions) query) {
    // The buffer is reused and starts uninitialised, so it is emptied before each query; an answer
    // that writes nothing then prints as blank rather than as the previous text.
    text[0] = '\0';
    if (query(s.handle(), s.type(), text, &length, &result) == 1)
      std::printf("%-14s %s\n", label, Printable(text, sizeof text).c_str());
    else
      std::printf("%-14s -- %s\n", label, MagResultText(result).c_str());
  };
  textLine("options", api.GetPrinterOptions);
  textLine("serial number", api.GetPrinterSerialNumber);
  textLine("head serial", api.GetPrintHeadSerialNumber);
  int count = 0;
  if (api.GetPrintCount(s.handle(), s.type(), &count, &result) == 1)
    std::printf("%-14s %d\n", "cards printed", count);
  else
    std::printf("%-14s -- %s\n", "cards printed", MagResultText(result).c_str());
  int checksum = 0;
  if (api.GetChecksum(s.handle(), s.type(), &checksum, &result) == 1)
    std::printf("%-14s %04X\n", "checksum", static_cast<unsigned>(checksum));
  else
    std::printf("%-14s -- %s\n", "checksum", MagResultText(result).c_str());
  int imp = 0, prn = 0, pass = 0;
  if (api.GetCleaningParam(s.handle(), s.type(), &imp, &prn, &pass, &result) == 1)
    std::printf("%-14s imp: %d  Prn: %d  passes: %d\n", "cleaning", imp, prn, pass);
  else
    std::printf("%-14s -- %s\n", "cleaning", MagResultText(result).c_str());
  int status = 0;
  // The return value tells whether there was an answer, and status holds the state itself, which
  // is why the two are worded separately.
  if (api.GetPrinterStatus(&status) == 1)
    std::printf("%-14s %s\n", "status", status == 0 ? "ready" : MagResultText(status).c_str());
  else
    std::printf("%-14s -- no answer on the status channel\n", "status");
  int major = 0, minor = 0, third = 0;
  api.GetSDKVer(&major, &minor, &third);
  std::printf("%-14s %d.%d.%d\n", "library", major, minor, third);
  return kExitOk;
}

}  // namespace

// Returns an empty optional when the verb is neither mag nor info, so that the caller goes on with
// its own verbs. Otherwise the value is the finished exit code, including that of usage errors and
// help.
std::optional<int> RunPrinterMagCommand(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string verb = argv[1];
  if (verb != "mag" && verb != "info") return std::nullopt;

  // Skips "printer" and the verb. For "printer mag read" the word "read" is then the first
  // positional one.
  const std::vector<std::string> words(argv + 2, argv + argc);
  if (WantsHelp(words)) return ShowUsage(kUsage);
  const bool mag = verb == "mag";
  // Each verb is parsed with its own list of options, so the stripe options are not offered to
  // info.
  const Args args = mag ? ParseArgs(words, {"--queue", "--tracks", "--t1", "--t2", "--t3"}, {})
                        : ParseArgs(words, {"--queue"}, {});
  if (!args.ok) return UsageError(args.error, kUsage);
  // Null means the option was not given, which an empty string could not express. The pointers
  // lead into args, so they hold only while args lives.
  const auto value = [&](const char* name) -> const std::string* {
    const auto it = args.values.find(name);
    return it != args.values.end() ? &it->second : nullptr;
  };
  const std::string queue = QueueArg(args);

  // Has no initial value: each branch of the chain below must either set it or return.
  enum class Action { Read, Write, Info } action;
  const auto& pos = args.positional;
  if (!mag) {
    if (!pos.empty()) return UsageError(OperandCountError("printer info", 0, pos.size()), kUsage);
    action = Action::Info;
  } else if (pos.empty()) {
    return UsageError("printer mag needs read or write", kUsage);
  } else if (pos[0] != "read" && pos[0] != "write") {
    return UsageError("unknown printer mag verb " + pos[0], kUsage);
  } else if (pos.size() != 1) {
    return UsageError(OperandCountError("printer mag " + pos[0], 0, pos.size() - 1), kUsage);
  } else if (pos[0] == "read") {
    if (value("--t1") || value("--t2") || value("--t3")) {
      return UsageError("printer mag read takes --tracks, not --t1, --t2 or --t3", kUsage);
    }
    action = Action::Read;
  } else {
    if (!value("--t1") && !value("--t2") && !value("--t3")) {
      return UsageError("printer mag write needs --t1, --t2 or --t3", kUsage);
    }
    if (value("--tracks")) return UsageError("printer mag write takes --t1, --t2 and --t3, not --tracks", kUsage);
    action = Action::Write;
  }
  // All three tracks are read unless --tracks names others. Write has already refused that option.
  std::vector<int> tracks{1, 2, 3};
  if (value("--tracks") != nullptr) {
    tracks = ParseTrackList(*value("--tracks"));
    if (tracks.empty()) {
      return UsageError("--tracks must list tracks 1 to 3 with commas between, not '" + *value("--tracks") + "'",
                        kUsage);
    }
  }

  const auto api = LoadPrinter(PrinterUse::Stripe);
  if (!api) return kExitNoLibrary;
  return WithPrinter(*api, queue, MagResultText, [&](PrinterSession& session) {
    switch (action) {
      case Action::Read: return ReadTracks(*api, session, tracks);
      case Action::Write: {
        // The pointers still lead into args, which outlives this call because WithPrinter runs the
        // body before it returns.
        const std::string* texts[3] = {value("--t1"), value("--t2"), value("--t3")};
        return WriteTracks(*api, session, texts);
      }
      case Action::Info: return Info(*api, session);
    }
    // The cases above all return; this line gives the lambda a value on the path after the switch.
    return kExitUsage;
  });
}

// Encodes sample data, reads it back and ejects the card, in that order on one session. Ejecting
// comes last because the read needs the card in the printer, and it is not reached when an earlier
// step fails.
int RunMagDemo() {
  std::printf("magnetic stripe: \"%s\"\n", kDefaultQueue);
  const auto api = LoadPrinter(PrinterUse::Stripe);
  if (!api) return kExitNoLibrary;
  PrinterSession session(*api);
  // Used both as the data to write and as the expected text when reading back. The comparison goes
  // through Printable, so the samples must hold only printable characters.
  const char* const tracks[3] = {"STATION DEMO^CARDHOLDER", "6200123456789012=2912", "0042=17"};
  const DemoStep steps[] = {
      {"open the queue", [&](std::string&) { return session.Open(kDefaultQueue); }},
      {"encode tracks 1, 2 and 3",
       [&](std::string&) {
         int r = 0;
         // Mask 7 is 1 + 2 + 4, which selects all three tracks.
         api->WriteMag(session.handle(), session.type(), 7, tracks[0], tracks[1], tracks[2], &r);
         return r;
       }},
      {"read the tracks back and compare",
       [&](std::string&) {
         for (int track = 1; track <= 3; ++track) {
           char buffer[1024] = {};
           unsigned length = 0;
           int r = 0;
           // The step stops at the first track that cannot be read and returns its code.
           if (api->ReadMagByTrk(session.handle(), session.type(), track, buffer, &length, &r) != 1)
             return r;
           // Tracks count from 1 and the array from 0, so track 3 is compared with tracks[2].
           if (Printable(buffer, length) != tracks[track - 1]) {
             // No newline here: the text lands on the step's own line, after the title and before
             // "FAILED".
             std::printf("track %d reads \"%s\" ", track, Printable(buffer, length).c_str());
             return 49;  // what the printer reports for a stripe that does not verify
           }
         }
         return 0;
       }},
      {"eject the card",
       [&](std::string&) {
         int r = 0;
         api->EjectCard(session.handle(), session.type(), &r);
         return r;
       }},
  };
  // The closing message is printed only when every step returned 0.
  if (const int code = RunDemoSteps('M', steps, MagResultText); code != kExitOk) return code;
  std::printf("stripe encoded, verified and the card ejected\n");
  return kExitOk;
}

}  // namespace cardstation
