// The CPU-card library's handling of card answers: a reader back end whose activation,
// PSAM reset and APDU answers all come from the fuzz input (any length, any status word,
// or a failing exchange), under card identification, file and record reads and the
// challenge. Every output stays inside the buffer its caller gives, texts end inside
// theirs, and every call ends.
#include <cstring>
#include <memory>

#include "cardlib/core/card_lib.h"
#include "fuzz_input.h"

namespace {

using cardlib::Bytes;

// A reader whose card answers come from the input, while opening, beeping and the LED succeed
// without using any of it. Activation, PSAM reset and both kinds of APDU meet in Answer, which
// holds the one exchange counter.
class FuzzBackEnd final : public cardlib::ReaderBackEnd {
 public:
  explicit FuzzBackEnd(fuzz::Input& input) : input_(input) {
    values_.versionText = "CARDLIB FUZZ 0000000000";
    values_.pieceSize = 200;
    values_.psamPinBytes = 2;
    values_.psamPinDefault = "9071";
    values_.atsFactorRule = cardlib::AtsFactorRule::kBytesNineToSixteen;
    values_.cardDataLibraryFile = "libnone.so";
    values_.cardDataNames = {"bProbe", "iOpen", "iClose", "iScanCard", "iRead", "iWrite", "iChangePwdEx"};
  }
  const cardlib::BuildValues& Values() const override { return values_; }
  int OpenReader() override { return 0; }
  void CloseReader() override {}
  int Beep(std::uint16_t) override { return 0; }
  int Led(std::uint16_t) override { return 0; }
  int ActivateUserCard(Bytes& ats) override { return Answer(ats); }
  int UserCardApdu(const Bytes& apdu, Bytes& answer) override { return Apdu(apdu, answer); }
  int ResetPsam(Bytes& answerToReset) override { return Answer(answerToReset); }
  int PsamApdu(const Bytes& apdu, Bytes& answer) override { return Apdu(apdu, answer); }
  int SearchM1Card(std::uint32_t& serial) override {
    // The serial is set even when the search then reports failure, which the 16 values from 0xF0
    // up do.
    serial = 0x4A3B2C1D;
    return input_.Byte() >= 0xF0 ? 1 : 0;
  }
  std::unique_ptr<platform::LoadedLibrary> LoadCardDataLibrary() override { return nullptr; }

 private:
  // A failure, or up to 258 bytes (data and status word), or a short "9000".
  int Answer(Bytes& out) {
    // Counts over the whole run, all kinds of exchange together; the 4000th fails the check, which
    // turns an endless loop into a finding.
    fuzz::Check(++calls_ < 4000, "an operation keeps exchanging with the card");
    const std::uint8_t choice = input_.Byte();
    // Between 1 and 200, so a failure can't be taken for success.
    if (choice == 0xFF) return 1 + input_.Byte() % 200;
    // Once the input is used up, each exchange that is not a failure gives no data and success,
    // whatever length was chosen.
    if (input_.Empty()) {
      out = {0x90, 0x00};
      return 0;
    }
    // Below 0xF0 the byte is itself the length, 0 to 239; from there to 0xFE it asks for 256 to
    // 259, as 0xF2 does for 258.
    out = input_.Bytes(choice < 0xF0 ? choice : 256 + (choice & 3));
    return 0;
  }
  int Apdu(const Bytes& apdu, Bytes& answer) {
    fuzz::Check(apdu.size() <= cardlib::kMaxApduBytes, "an APDU longer than 255 bytes sent");
    return Answer(answer);
  }
  fuzz::Input& input_;
  cardlib::BuildValues values_{};
  std::size_t calls_ = 0;
};

// Output room of n bytes plus one guard byte at index size, all filled with 0xEE, so a write one
// past the end can be seen in the guard.
struct Buffer {
  explicit Buffer(std::size_t n) : size(n), bytes(std::make_unique<std::uint8_t[]>(n + 1)) {
    std::memset(bytes.get(), 0xEE, n + 1);
  }
  std::uint8_t* get() { return bytes.get(); }
  char* text() { return reinterpret_cast<char*>(bytes.get()); }
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t op = input.Byte();
  FuzzBackEnd reader(input);
  cardlib::CardLib card(reader);
  switch (op % 5) {
    case 0: {
      Buffer text(cardlib::kCardTextSize);
      std::uint8_t type = 0xEE;
      card.CardSet(op / 5 % 3, &type, text.text());
      // A first byte still 0xEE counts as a text that was never written.
      fuzz::Check(std::memchr(text.get(), 0, cardlib::kCardTextSize) != nullptr ||
                      text.get()[0] == 0xEE,
                  "a card text without its terminator");
      break;
    }
    case 1: {
      const int length = input.Byte() | (input.Byte() & 0x3F) << 8;
      Buffer out(static_cast<std::size_t>(length));
      card.ReadBin(1, "EF05", out.get(), length, input.Byte());
      fuzz::Check(out.get()[length] == 0xEE, "file bytes past the length asked for");
      break;
    }
    case 2: {
      const unsigned outSize = input.Byte() | (input.Byte() & 0x0F) << 8;
      Buffer out(outSize);
      card.ReadRec("EF07", out.get(), outSize, input.Byte() % 255);
      fuzz::Check(out.get()[outSize] == 0xEE, "records past the output size");
      break;
    }
    case 3: {
      const int length = op & 0x80 ? 16 : 8;
      // Two digits for each byte and a zero: 17 or 33 bytes.
      Buffer out(2 * static_cast<std::size_t>(length) + 1);
      card.GetRandom(op & 0x40 ? 1 : 0, length, out.text());
      fuzz::Check(out.get()[out.size] == 0xEE, "challenge digits past 2 x length and the zero");
      break;
    }
    default: {
      // No output buffers here, so the checks at work are the back end's own, on APDU length and
      // the number of exchanges.
      card.SelectFile(op & 0x40 ? 1 : 0, "EF05");
      card.UserCardAuth(op % 11);
      card.SignRec("EF05", 1, op & 1);
      break;
    }
  }
  return 0;
}
