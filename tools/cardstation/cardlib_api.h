// TALV_Cardlib's exports, looked up by name in the loaded library, and the session the
// cpu commands and the demo work in: probe, open, PSAM prepared, card identified.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TALV_Cardlib.h"
#include "cli.h"
#include "platform/library.h"

namespace cardstation {

struct CardlibApi {
  std::shared_ptr<platform::LoadedLibrary> library;
  decltype(&::bProbe) bProbe;
  decltype(&::iOpen) iOpen;
  decltype(&::iClose) iClose;
  decltype(&::iIOCtl) iIOCtl;
  decltype(&::ICCSet) ICCSet;
  decltype(&::iSelectFile) iSelectFile;
  decltype(&::iReadBin) iReadBin;
  decltype(&::iWriteBin) iWriteBin;
  decltype(&::iReadRec) iReadRec;
  decltype(&::iWriteRec) iWriteRec;
  decltype(&::iAppendRec) iAppendRec;
  decltype(&::iGetRandom) iGetRandom;
  decltype(&::iUCardAuthSys) iUCardAuthSys;
  decltype(&::iSignRec) iSignRec;
  decltype(&::iChangePwdEx) iChangePwdEx;
  decltype(&::GetVersion) GetVersion;
};

// The builds of the library the tool can load (--library NAME); the first is the default.
struct CardlibChoice {
  const char* option;  // "cardlib"
  const char* folder;  // below the library folder; "" for the folder itself
  int pinDigits;       // hex digits of the PSAM PIN this build presents
};
inline constexpr CardlibChoice kCardlibChoices[] = {
    {"cardlib", "", 4},
    {"cardlib-zelt", "zelt", 6},
};

// What is wrong with CARDSTATION_PSAM_PIN for the build `option` ("" when it is unset or
// well formed), for the error line of a failed PSAM preparation. Never the PIN itself.
std::string PsamPinProblem(const std::string& option);

// Nullopt when --library names no build, or the library cannot be loaded or lacks a function.
std::optional<CardlibApi> LoadCardlib(const std::string& option, std::string& error);

// "108 (the card refused the secured record command)" and the like.
std::string CardlibResultText(int code);

// The library's hex texts (ATS, answer to reset, challenge) in the tool's spaced form.
std::string SpacedText(const std::string& text);

// An exit code that carries a card-library result: the code itself where it fits.
int CardlibExit(int code);

// Prints "cardstation: <what> failed: <code text>" (and "; <why>" when given) and returns
// CardlibExit(code).
int CardlibFailed(const std::string& what, int code, const std::string& why = "");

// Probe and open for the length of one command; closed again at the end.
class CardlibSession {
 public:
  // Loads, probes and opens; on failure `exitCode` is set and a message printed. A
  // missing card-data library is no failure: only the M1 operations need it.
  static std::optional<CardlibSession> Open(const std::string& option, int& exitCode);
  ~CardlibSession();
  CardlibSession(CardlibSession&& other) noexcept;
  CardlibSession& operator=(CardlibSession&&) = delete;
  CardlibSession(const CardlibSession&) = delete;
  CardlibSession& operator=(const CardlibSession&) = delete;

  const CardlibApi& api() const { return api_; }
  bool cardDataLibrary() const { return cardData_; }

  // ICCSet(1) and ICCSet(0), printing what they found; the library's result code. A
  // failed preparation sets `problem` when the PIN setting is the cause.
  int PreparePsam(std::string& answerToReset, std::string& problem);
  int IdentifyCard(unsigned char& type, std::string& text);
  // iSelectFile on the user card for each name of "DDF1/DF02".
  int SelectPath(const std::string& path, std::string& failed);

 private:
  CardlibSession(CardlibApi api, bool cardData, std::string option)
      : api_(std::move(api)), cardData_(cardData), option_(std::move(option)) {}
  CardlibApi api_;
  bool cardData_ = false;
  std::string option_;  // the build: kCardlibChoices
  bool open_ = true;
};

}  // namespace cardstation
