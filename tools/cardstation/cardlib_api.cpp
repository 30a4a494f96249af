/*
 * Loads one build of the card library, fills a table of its exports and keeps the reader open for
 * the length of a CardlibSession. Open is the way in: it calls LoadCardlib, probes, opens the
 * reader and hands back a session through which PreparePsam, IdentifyCard and SelectPath are then
 * called. These three return the library's own result code and leave the printing to the caller.
 * CardlibFailed turns such a code into the error line and the exit code.
 */
#include "cardlib_api.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "library_locator.h"

namespace cardstation {

namespace {

// A code that is not listed here still reaches the user, as a bare number from CardlibResultText.
const KnownResult kCardlibResults[] = {
    {2, "no card answered"},
    {4, "reader exchange failed"},
    {5, "reader device control failed"},
    {6, "invalid argument"},
    {8, "output buffer too small"},
    {10, "the reader or the card-data library did not open"},
    {101, "mode, file or record layout not allowed"},
    {102, "SELECT refused"},
    {103, "card read or challenge refused"},
    {104, "no write key here, or challenge refused"},
    {105, "a PSAM step failed"},
    {106, "EXTERNAL AUTHENTICATE refused"},
    {107, "a binary piece failed"},
    {108, "the card refused the secured record command"},
    {110, "the card refused the signing command"},
    {114, "the card-data library is not loaded"},
};

}  // namespace

std::optional<CardlibApi> LoadCardlib(const std::string& option, std::string& error) {
  const CardlibChoice* choice = nullptr;
  for (const CardlibChoice& c : kCardlibChoices) {
    if (option == c.option) choice = &c;
  }
  if (choice == nullptr) {
    error = "no library build called " + option;
    return std::nullopt;
  }
  CardlibApi api{};
  api.library = LoadStationLibrary(choice->folder, "TALV_Cardlib", error);
  if (!api.library) return std::nullopt;
  platform::LoadedLibrary& l = *api.library;
// One word gives both the export's name and the field's name, so a new function needs a field
// spelled the same in CardlibApi and a CS_RESOLVE here. The first export that is not found ends
// the load.
#define CS_RESOLVE(name) \
  if (!FindExport(l, #name, api.name, error)) return std::nullopt;
  CS_RESOLVE(bProbe) CS_RESOLVE(iOpen) CS_RESOLVE(iClose) CS_RESOLVE(iIOCtl) CS_RESOLVE(ICCSet)
  CS_RESOLVE(iSelectFile) CS_RESOLVE(iReadBin) CS_RESOLVE(iWriteBin) CS_RESOLVE(iReadRec)
  CS_RESOLVE(iWriteRec) CS_RESOLVE(iAppendRec) CS_RESOLVE(iGetRandom) CS_RESOLVE(iUCardAuthSys)
  CS_RESOLVE(iSignRec) CS_RESOLVE(iChangePwdEx) CS_RESOLVE(GetVersion)
#undef CS_RESOLVE
  return api;
}

std::string CardlibResultText(int code) {
  if (const auto known = KnownResultText(code, kCardlibResults)) return *known;
  return std::to_string(code);
}

std::string SpacedText(const std::string& text) {
  const auto bytes = ParseHex(text);
  // Text that is not hex, or is empty, comes back unchanged; "3B6800" becomes "3B 68 00".
  return bytes && !bytes->empty() ? SpacedHex(*bytes) : text;
}

int CardlibExit(int code) {
  // A POSIX exit status keeps only the low eight bits, so 256 would look like success. 108 stays
  // 108, while 300 or a negative code becomes kExitFailed.
  return code > 0 && code < 256 ? code : kExitFailed;
}

int CardlibFailed(const std::string& what, int code, const std::string& why) {
  std::fprintf(stderr, "cardstation: %s failed: %s%s%s\n", what.c_str(), CardlibResultText(code).c_str(),
               why.empty() ? "" : "; ", why.c_str());
  return CardlibExit(code);
}

std::string PsamPinProblem(const std::string& option) {
  const char* setting = std::getenv("CARDSTATION_PSAM_PIN");
  if (setting == nullptr || *setting == '\0') return "";
  int digits = 0;
  for (const CardlibChoice& choice : kCardlibChoices) {
    if (option == choice.option) digits = choice.pinDigits;
  }
  const std::string pin = setting;
  const auto bytes = ParseHex(pin);
  // ParseHex skips separators, so they are ruled out here: "12:34" parses as two bytes but is no
  // PIN. "1234" suits the build with pinDigits 4 and is reported for the one with 6.
  if (bytes && pin.find_first_of(" \t:") == std::string::npos && static_cast<int>(pin.size()) == digits) return "";
  return "CARDSTATION_PSAM_PIN is not " + std::to_string(digits) + " hex digits, the PIN of this build (it holds " +
         Count(static_cast<long long>(pin.size()), "character") + "); nothing was sent to the PSAM";
}

std::optional<CardlibSession> CardlibSession::Open(const std::string& option, int& exitCode) {
  std::string error;
  auto api = LoadCardlib(option, error);
  if (!api) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    exitCode = kExitNoLibrary;
    return std::nullopt;
  }
  const bool cardData = api->bProbe() == 1;
  const int code = api->iOpen();
  // The code for a missing card-data library is let pass only if the probe had already found it
  // missing. After a probe that returned 1 the same code is a failure.
  if (code != 0 && !(code == TALV_NO_CARD_DATA_LIBRARY && !cardData)) {
    // No session exists yet whose destructor could close, so the failed open is closed by hand.
    api->iClose();
    exitCode = CardlibFailed("opening the reader", code);
    return std::nullopt;
  }
  return CardlibSession(std::move(*api), cardData, option);
}

CardlibSession::CardlibSession(CardlibSession&& other) noexcept
    : api_(std::move(other.api_)), cardData_(other.cardData_), option_(std::move(other.option_)),
      open_(other.open_) {
  // Open moves a temporary session into the optional it returns. Were open_ left true, the
  // temporary's destructor would close the reader the caller is about to use.
  other.open_ = false;
}

CardlibSession::~CardlibSession() {
  // The destructor's body runs before api_ is destroyed, so this session still holds the library
  // while iClose runs.
  if (open_) api_.iClose();
}

int CardlibSession::PreparePsam(std::string& answerToReset, std::string& problem) {
  unsigned char type = 0;
  char text[TALV_CARD_TEXT_SIZE] = {};
  const int code = api_.ICCSet(1, &type, text);
  if (code == 0) answerToReset = text;
  // The setting is examined only after this one code; for other failures `problem` is left as the
  // caller passed it.
  if (code == TALV_PSAM_FAILED) problem = PsamPinProblem(option_);
  return code;
}

int CardlibSession::IdentifyCard(unsigned char& type, std::string& text) {
  char buffer[TALV_CARD_TEXT_SIZE] = {};
  const int code = api_.ICCSet(0, &type, buffer);
  if (code == 0) text = buffer;
  return code;
}

int CardlibSession::SelectPath(const std::string& path, std::string& failed) {
  std::istringstream names(path);
  std::string name;
  // "DDF1/DF02" selects DDF1, then DF02. Empty names from a leading or doubled slash are skipped,
  // so an empty path selects nothing and gives 0. The first refusal ends the walk and is named in
  // `failed`.
  while (std::getline(names, name, '/')) {
    if (name.empty()) continue;
    if (const int code = api_.iSelectFile(0, name.c_str()); code != 0) {
      failed = name;
      return code;
    }
  }
  return 0;
}

}  // namespace cardstation
