// An in-process reader for the card logic: a cooperative user card and PSAM that answer
// every command, a log of each APDU sent ("card ..." / "psam ..."), and scripted answers
// or failures for the command that a test aims at.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cardlib/reader_backend.h"

namespace cardlib::testing {

// The reader-library build's values (with the Linux file name of the card-data library).
BuildValues CorvexValues();

class FakeReader : public ReaderBackEnd {
 public:
  FakeReader();

  const BuildValues& Values() const override { return values; }
  int OpenReader() override;
  void CloseReader() override { log.push_back("close"); }
  int Beep(std::uint16_t value) override;
  int Led(std::uint16_t value) override;
  int ActivateUserCard(Bytes& ats) override;
  int UserCardApdu(const Bytes& apdu, Bytes& answer) override;
  int ResetPsam(Bytes& answerToReset) override;
  int PsamApdu(const Bytes& apdu, Bytes& answer) override;
  int SearchM1Card(std::uint32_t& serial) override;
  std::unique_ptr<platform::LoadedLibrary> LoadCardDataLibrary() override;

  // The APDUs sent, as "card 00A4000002EF05" or "psam 80FA...".
  std::vector<std::string> Sent() const;
  // The log entries that begin with `prefix`.
  std::vector<std::string> SentStartingWith(const std::string& prefix) const;

  BuildValues values = CorvexValues();
  std::vector<std::string> log;  // APDUs and device actions, in order

  // An answer (hex, data then status word) for the first command whose log entry begins
  // with a key; answered once each unless `sticky`.
  std::map<std::string, std::vector<std::string>> scripted;
  // Entry prefixes whose exchange fails with the given back-end code.
  std::map<std::string, int> failing;
  // Clears both, then answers the first command that begins with `prefix` with `answer`,
  // or fails its exchange when `answer` is null.
  void Aim(const char* prefix, const char* answer);

  Bytes ats;                      // empty: no CPU card (activation fails)
  bool m1Present = false;
  std::uint32_t m1Serial = 0;
  std::map<int, std::string> records;  // READ RECORD answers by record number (hex data)
  std::function<std::unique_ptr<platform::LoadedLibrary>()> cardDataLibrary;
  int openResult = 0;
  int deviceResult = 0;  // of Beep and Led

 private:
  int Answer(const std::string& entry, Bytes& answer);
  std::string Default(const std::string& entry) const;
};

// A card-data library whose functions are the given ones (absent names are missing).
std::unique_ptr<platform::LoadedLibrary> FakeLibrary(std::map<std::string, void*> functions);

}  // namespace cardlib::testing
