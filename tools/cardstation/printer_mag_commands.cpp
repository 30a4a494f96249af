#include "printer_mag_commands.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KRTPrinter.h"
#include "cli.h"
#include "library_locator.h"

namespace cardstation {
namespace {

constexpr const char* kDefaultQueue = "Card Printer A";

struct MagApi {
  std::shared_ptr<platform::LoadedLibrary> library;
  decltype(&::KRTGetHandle) GetHandle = nullptr;
  decltype(&::KRTCloseHandle) CloseHandle = nullptr;
  decltype(&::KRTPRNEjectCard) EjectCard = nullptr;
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

template <typename F>
bool Resolve(platform::LoadedLibrary& library, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(library.Find(name));
  if (function == nullptr) error = std::string("the library has no function ") + name;
  return function != nullptr;
}

std::unique_ptr<MagApi> LoadMagApi(std::string& error) {
  auto api = std::make_unique<MagApi>();
  api->library = LoadStationLibrary("KRTPrinter", error);
  if (!api->library) return nullptr;
  platform::LoadedLibrary& l = *api->library;
  const bool all = Resolve(l, "KRTGetHandle", api->GetHandle, error) &&
                   Resolve(l, "KRTCloseHandle", api->CloseHandle, error) &&
                   Resolve(l, "KRTPRNEjectCard", api->EjectCard, error) &&
                   Resolve(l, "KRTPRNWriteMag", api->WriteMag, error) &&
                   Resolve(l, "KRTPRNReadMagByTrk", api->ReadMagByTrk, error) &&
                   Resolve(l, "KRTPRNGetPrinterOptions", api->GetPrinterOptions, error) &&
                   Resolve(l, "KRTPRNGetPrinterSerialNumber", api->GetPrinterSerialNumber, error) &&
                   Resolve(l, "KRTPRNGetPrintHeadSerialNumber", api->GetPrintHeadSerialNumber, error) &&
                   Resolve(l, "KRTPRNGetPrintCount", api->GetPrintCount, error) &&
                   Resolve(l, "KRTPRNGetChecksum", api->GetChecksum, error) &&
                   Resolve(l, "KRTPRNGetCleaningParam", api->GetCleaningParam, error) &&
                   Resolve(l, "KRTPRNGetSDKVer", api->GetSDKVer, error) &&
                   Resolve(l, "KRTPRNGetPrinterStatus", api->GetPrinterStatus, error);
  if (!all) return nullptr;
  return api;
}

std::string MagResultText(int code) {
  struct Known {
    int code;
    const char* text;
  };
  static const Known kKnown[] = {
      {4, "out of cards"}, {7, "print head open"}, {8, "out of ribbon"},
      {10, "argument out of range"},
      {40, "track data refused: empty, a character outside the track's set, or too long"},
      {41, "encoder write error"}, {42, "reading error"}, {43, "encoder mechanical error"},
      {44, "encoder not responding"}, {45, "no magnetic encoder, or card jam"},
      {49, "encoding error"}, {50, "magnetic error"}, {51, "blank track"},
      {54, "sequence error"}, {60, "not available for this printer type"},
      {61, "cannot open the printer"}, {63, "no answer from the printer"},
      {64, "bad track number"},
  };
  for (const Known& known : kKnown)
    if (known.code == code) return std::to_string(code) + " (" + known.text + ")";
  return std::to_string(code);
}

int MagFailed(const std::string& what, int code) {
  std::fprintf(stderr, "cardstation: %s failed: %s\n", what.c_str(), MagResultText(code).c_str());
  return kExitFailed;
}

// Track data and answers as one printable line: up to the first zero byte, control
// bytes shown as '.'.
std::string Printable(const char* data, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length && data[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  return text;
}

// One open printer; closed when it goes.
class MagSession {
 public:
  explicit MagSession(const MagApi& api) : api_(api) {}
  ~MagSession() {
    if (handle_ != nullptr) {
      int ignored = 0;
      api_.CloseHandle(handle_, &ignored);
    }
  }
  MagSession(const MagSession&) = delete;
  MagSession& operator=(const MagSession&) = delete;

  int Open(const std::string& queue) {
    int result = 0;
    api_.GetHandle(&handle_, queue.c_str(), &type_, &result);
    return result;
  }
  void* handle() const { return handle_; }
  int type() const { return type_; }

 private:
  const MagApi& api_;
  void* handle_ = nullptr;
  int type_ = 0;
};

void Usage() {
  std::fprintf(stderr,
               "usage: cardstation printer mag read  [--tracks 1,2,3] [--queue NAME]\n"
               "       cardstation printer mag write [--t1 TEXT] [--t2 TEXT] [--t3 TEXT] [--queue NAME]\n"
               "       cardstation printer info      [--queue NAME]\n"
               "Track 1 takes A-Z, 0-9, space and $()-./^; tracks 2 and 3 take 0-9 and =.\n"
               "The queue defaults to \"%s\".\n",
               kDefaultQueue);
}

// "1,3" -> {1, 3}; empty on a bad list.
std::vector<int> ParseTrackList(const std::string& text) {
  std::vector<int> tracks;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const auto track = ParseInt(text.substr(start, comma - start), 1, 3);
    if (!track) return {};
    tracks.push_back(static_cast<int>(*track));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return tracks;
}

int ReadTracks(const MagApi& api, MagSession& session, const std::vector<int>& tracks) {
  int failures = 0;
  for (const int track : tracks) {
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

int WriteTracks(const MagApi& api, MagSession& session, const std::string* texts[3]) {
  int mask = 0;
  for (int i = 0; i < 3; ++i)
    if (texts[i] != nullptr) mask |= 1 << i;
  int result = 0;
  if (api.WriteMag(session.handle(), session.type(), mask, texts[0] ? texts[0]->c_str() : nullptr,
                   texts[1] ? texts[1]->c_str() : nullptr, texts[2] ? texts[2]->c_str() : nullptr,
                   &result) != 1)
    return MagFailed("writing the stripe", result);
  std::printf("stripe encoded (tracks:%s%s%s)\n", texts[0] ? " 1" : "", texts[1] ? " 2" : "",
              texts[2] ? " 3" : "");
  return kExitOk;
}

int Info(const MagApi& api, MagSession& s) {
  char text[1024];
  int length = 0;
  int result = 0;
  const auto textLine = [&](const char* label, decltype(api.GetPrinterOptions) query) {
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

std::optional<int> RunPrinterMagCommand(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string verb = argv[1];
  if (verb != "mag" && verb != "info") return std::nullopt;

  const std::vector<std::string> words(argv + 2, argv + argc);
  const Args args = ParseArgs(words, {"--queue", "--tracks", "--t1", "--t2", "--t3"}, {"--help"});
  if (!args.ok || args.flags.count("--help") != 0) {
    if (!args.ok) std::fprintf(stderr, "cardstation: %s\n", args.error.c_str());
    Usage();
    return args.ok ? kExitOk : kExitUsage;
  }
  const auto value = [&](const char* name) -> const std::string* {
    const auto it = args.values.find(name);
    return it != args.values.end() ? &it->second : nullptr;
  };
  const std::string queue = value("--queue") != nullptr ? *value("--queue") : kDefaultQueue;

  enum class Action { Read, Write, Info } action;
  if (verb == "info" && args.positional.empty()) {
    action = Action::Info;
  } else if (verb == "mag" && args.positional.size() == 1 && args.positional[0] == "read") {
    action = Action::Read;
  } else if (verb == "mag" && args.positional.size() == 1 && args.positional[0] == "write" &&
             (value("--t1") || value("--t2") || value("--t3"))) {
    action = Action::Write;
  } else {
    Usage();
    return kExitUsage;
  }
  std::vector<int> tracks{1, 2, 3};
  if (value("--tracks") != nullptr) {
    tracks = ParseTrackList(*value("--tracks"));
    if (tracks.empty()) {
      Usage();
      return kExitUsage;
    }
  }

  std::string error;
  const auto api = LoadMagApi(error);
  if (!api) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    return kExitNoLibrary;
  }
  MagSession session(*api);
  if (const int code = session.Open(queue); code != 0)
    return MagFailed("opening \"" + queue + "\"", code);
  switch (action) {
    case Action::Read: return ReadTracks(*api, session, tracks);
    case Action::Write: {
      const std::string* texts[3] = {value("--t1"), value("--t2"), value("--t3")};
      return WriteTracks(*api, session, texts);
    }
    case Action::Info: return Info(*api, session);
  }
  return kExitUsage;
}

int RunMagDemo() {
  std::printf("magnetic stripe: \"%s\"\n", kDefaultQueue);
  std::string error;
  const auto api = LoadMagApi(error);
  if (!api) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    return kExitNoLibrary;
  }
  MagSession session(*api);
  const char* const tracks[3] = {"STATION DEMO^CARDHOLDER", "6200123456789012=2912", "0042=17"};
  struct Step {
    const char* title;
    std::function<int()> run;
  };
  const Step steps[] = {
      {"open the queue", [&] { return session.Open(kDefaultQueue); }},
      {"encode tracks 1, 2 and 3",
       [&] {
         int r = 0;
         api->WriteMag(session.handle(), session.type(), 7, tracks[0], tracks[1], tracks[2], &r);
         return r;
       }},
      {"read the tracks back and compare",
       [&] {
         for (int track = 1; track <= 3; ++track) {
           char buffer[1024] = {};
           unsigned length = 0;
           int r = 0;
           if (api->ReadMagByTrk(session.handle(), session.type(), track, buffer, &length, &r) != 1)
             return r;
           if (Printable(buffer, length) != tracks[track - 1]) {
             std::printf("track %d reads \"%s\" ", track, Printable(buffer, length).c_str());
             return 49;  // what the printer reports for a stripe that does not verify
           }
         }
         return 0;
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
    std::printf("[M%d/%d] %-44s", i + 1, count, steps[i].title);
    std::fflush(stdout);
    const int code = steps[i].run();
    if (code != 0) {
      std::printf("FAILED\n");
      return MagFailed(steps[i].title, code);
    }
    std::printf("ok\n");
  }
  std::printf("stripe encoded, verified and the card ejected\n");
  return kExitOk;
}

}  // namespace cardstation
