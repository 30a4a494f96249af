// The printer library's exports against a spooler whose answers are the fuzz input: type
// detection, the text and number queries, the cleaning parameters and the magnetic track
// reads. Every text lands in its 1024-byte buffer with room for its zero, every count
// stays inside the buffer, and nothing is written past it.
#include <cstring>
#include <memory>

#include "KRTPrinter.h"
#include "fake_spooler.h"
#include "fuzz_input.h"

namespace {

constexpr std::size_t kBuffer = 1024;
constexpr char kUnwritten = '\xEE';

struct TextBuffer {
  TextBuffer() : bytes(std::make_unique<char[]>(kBuffer)) { std::memset(bytes.get(), kUnwritten, kBuffer); }
  char* get() { return bytes.get(); }
  std::unique_ptr<char[]> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  printer_test::FakeBackend fake;
  // Each query takes a choice byte: a spooler failure, or an answer of up to 1100 bytes
  // (past the 1024 of the reply buffer when the choice is high).
  fake.spooler.port = [&input](const std::u16string&) {
    const std::uint8_t choice = input.Byte();
    if (choice == 0xFF) return printer_test::PortAnswer{1, {}};
    const std::size_t length = choice < 0xF8 ? choice : 1000 + 20 * (choice - 0xF8);
    return printer_test::PortAnswer{0, input.Text(length)};
  };
  const int op = input.Byte();
  void* handle = printer_test::FakeSpooler::Handle();
  int type = input.Byte() % 8;
  int result = 0;
  switch (op % 6) {
    case 0: {
      void* opened = nullptr;
      KRTGetHandle(&opened, "Card Printer A", &type, &result);
      break;
    }
    case 1: {
      TextBuffer buffer;
      int length = -7;
      using Query = int(STATION_CALL*)(void*, int, char*, int*, int*);
      const Query queries[] = {KRTPRNGetPrinterOptions, KRTPRNGetPrinterSerialNumber,
                               KRTPRNGetPrintHeadSerialNumber};
      if (queries[op / 6 % 3](handle, type, buffer.get(), &length, &result) == 1) {
        fuzz::Check(std::memchr(buffer.get(), 0, kBuffer) != nullptr, "text answer not terminated");
      }
      fuzz::Check(length == -7 || (length >= 0 && static_cast<std::size_t>(length) <= kBuffer),
                  "a text length past the buffer");
      break;
    }
    case 2: {
      TextBuffer buffer;
      int length = -7;
      KRTPRNGetOpParam(handle, type, static_cast<int>(input.Byte()) - 8, buffer.get(), &length, &result);
      fuzz::Check(length == -7 || (length >= 0 && static_cast<std::size_t>(length) <= kBuffer),
                  "a parameter text length past the buffer");
      break;
    }
    case 3: {
      int value = 0;
      KRTPRNGetPrintCount(handle, type, &value, &result);
      KRTPRNGetChecksum(handle, type, &value, &result);
      break;
    }
    case 4: {
      int imp = 0, prn = 0, pass = 0;
      KRTPRNGetCleaningParam(handle, type, &imp, &prn, &pass, &result);
      break;
    }
    default: {
      TextBuffer tracks[3];
      unsigned int lengths[3] = {0xEEEE, 0xEEEE, 0xEEEE};
      KRTPRNReadMag(handle, type, input.Byte() & 7, tracks[0].get(), &lengths[0], tracks[1].get(),
                    &lengths[1], tracks[2].get(), &lengths[2], &result);
      for (unsigned int length : lengths)
        fuzz::Check(length == 0xEEEE || length <= kBuffer, "a track length past the buffer");
      break;
    }
  }
  return 0;
}
