/*
 * Plays the reader for the card logic's tests, with no hardware behind it. An APDU is turned into
 * a text entry, "card " or "psam " plus hex, and Answer logs it and settles the reply: a matching
 * failure first, then the next scripted answer, then the cooperative one that Default works out
 * from the entry and the record table. Device actions go into the same log, which the tests read
 * back through Sent and SentStartingWith. The settings are public and read at each call, so a test
 * can change the behaviour between two commands.
 */
#include "fake_reader.h"

#include "cardlib/build_values_corvex.h"
#include "cardlib/core/hex.h"

namespace cardlib::testing {

namespace {

class FakeLoadedLibrary final : public platform::LoadedLibrary {
 public:
  explicit FakeLoadedLibrary(std::map<std::string, void*> functions)
      : functions_(std::move(functions)) {}
  void* Find(const char* name) override {
    const auto found = functions_.find(name);
    return found == functions_.end() ? nullptr : found->second;
  }

 private:
  std::map<std::string, void*> functions_;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// n bytes counting up from `first`, as hex.
std::string Counting(std::size_t n, unsigned first) {
  // The cast keeps the low byte, so a run that passes FF goes on from 00.
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return BytesToHex(bytes);
}

}  // namespace

BuildValues CorvexValues() { return CorvexBuildValues("libSORNCard.so"); }

std::unique_ptr<platform::LoadedLibrary> FakeLibrary(std::map<std::string, void*> functions) {
  return std::make_unique<FakeLoadedLibrary>(std::move(functions));
}

// One record is there from the start, so reading record 1 works without setup; other numbers
// answer 6A83 until a test adds them.
FakeReader::FakeReader() { records[1] = "0102"; }

int FakeReader::OpenReader() {
  log.push_back("open");
  return openResult;
}

int FakeReader::Beep(std::uint16_t value) {
  log.push_back("beep " + std::to_string(value));
  return deviceResult;
}

int FakeReader::Led(std::uint16_t value) {
  log.push_back("led " + std::to_string(value));
  return deviceResult;
}

int FakeReader::ActivateUserCard(Bytes& answer) {
  log.push_back("activate");
  // On failure the caller's answer is left as it was.
  if (ats.empty()) return 1;
  answer = ats;
  return 0;
}

int FakeReader::ResetPsam(Bytes& answerToReset) {
  log.push_back("psam reset");
  answerToReset = HexToBytes("3B6900");
  return 0;
}

int FakeReader::SearchM1Card(std::uint32_t& serial) {
  log.push_back("m1 search");
  if (!m1Present) return 1;
  serial = m1Serial;
  return 0;
}

std::unique_ptr<platform::LoadedLibrary> FakeReader::LoadCardDataLibrary() {
  return cardDataLibrary ? cardDataLibrary() : nullptr;
}

int FakeReader::UserCardApdu(const Bytes& apdu, Bytes& answer) {
  return Answer("card " + BytesToHex(apdu), answer);
}

int FakeReader::PsamApdu(const Bytes& apdu, Bytes& answer) {
  return Answer("psam " + BytesToHex(apdu), answer);
}

void FakeReader::Aim(const char* prefix, const char* answer) {
  scripted.clear();
  failing.clear();
  if (answer != nullptr) {
    scripted[prefix] = {answer};
  } else {
    failing[prefix] = 1;
  }
}

// The entry is logged before the outcome is known, so failed exchanges show up in the log too. A
// failure stays in force until the test removes it, while a scripted answer serves once.
int FakeReader::Answer(const std::string& entry, Bytes& answer) {
  log.push_back(entry);
  for (const auto& [prefix, result] : failing) {
    if (StartsWith(entry, prefix)) return result;
  }
  // The map runs in key order, so of two matching prefixes the shorter is tried first. A key whose
  // answers are used up is passed over, and the command falls through to Default.
  for (auto& [prefix, answers] : scripted) {
    if (StartsWith(entry, prefix) && !answers.empty()) {
      answer = HexToBytes(answers.front());
      answers.erase(answers.begin());
      return 0;
    }
  }
  answer = HexToBytes(Default(entry));
  return 0;
}

// A card and a PSAM that accept everything: challenges count up, computations answer
// 61xx with the length they will deliver, GET RESPONSE delivers it.
std::string FakeReader::Default(const std::string& entry) const {
  // Both "card " and "psam " are five characters, so the APDU's hex starts at 5 in either case.
  // Characters 8 and 9 of it are then the fifth byte, the length: 08 in 0084000008.
  const std::string apdu = entry.substr(5);
  if (StartsWith(apdu, "00840000")) {
    return Counting(std::stoul(apdu.substr(8, 2), nullptr, 16), 0x11) + "9000";
  }
  if (StartsWith(entry, "card 00B0")) {
    return Counting(std::stoul(apdu.substr(8, 2), nullptr, 16), 0) + "9000";
  }
  // Must stand before the general READ RECORD branch, which would look for record 0x39 in the
  // table and normally answer 6A83.
  if (StartsWith(entry, "card 00B2390005")) return "39039876549000";
  if (StartsWith(entry, "card 00B2")) {
    const auto found = records.find(std::stoi(apdu.substr(4, 2), nullptr, 16));
    return found == records.end() ? "6A83" : found->second + "9000";
  }
  // The announced length repeats Lc, so a cipher is as long as its input: 80FA000020 answers 6120.
  // The 80FA0500 form below announces four bytes whatever the input.
  if (StartsWith(entry, "psam 80FA0000")) return "61" + apdu.substr(8, 2);
  if (StartsWith(entry, "psam 80FA0500")) return "6104";
  if (StartsWith(entry, "psam 00C00000")) {
    return Counting(std::stoul(apdu.substr(8, 2), nullptr, 16), 0xA0) + "9000";
  }
  return "9000";
}

std::vector<std::string> FakeReader::Sent() const {
  std::vector<std::string> sent;
  for (const auto& entry : log) {
    if (StartsWith(entry, "card ") || StartsWith(entry, "psam ")) {
      // The log entry for a PSAM reset shares the prefix of the APDUs but is not one.
      if (entry != "psam reset") sent.push_back(entry);
    }
  }
  return sent;
}

std::vector<std::string> FakeReader::SentStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const auto& entry : log) {
    if (StartsWith(entry, prefix)) found.push_back(entry);
  }
  return found;
}

}  // namespace cardlib::testing
