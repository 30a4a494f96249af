// Magnetic track texts: the character check of each track, and the single-track write
// that relies on it. A text the check refuses never reaches the printer; one it accepts
// reaches it whole, inside one record.
#include <string>

#include "KRTPrinter.h"
#include "fake_spooler.h"
#include "fuzz_input.h"
#include "printer/mag/mag_tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const int track = input.Byte() % 6;
  std::string text = input.Text(input.Left());
  text = text.substr(0, text.find('\0'));

  const bool valid = printer::TrackCharsValid(track, text);
  const auto bit = printer::TrackMaskOf(track);
  fuzz::Check(bit.has_value() == (track >= 1 && track <= 4), "a track number taken wrongly");
  if (valid) fuzz::Check(!text.empty() && track >= 1 && track <= 3, "an empty text or no track accepted");
  if (valid && track >= 2) {
    for (char c : text) fuzz::Check((c >= '0' && c <= '9') || c == '=', "track 2 or 3 takes a letter");
  }

  printer_test::FakeBackend fake;
  fake.spooler.port = [](const std::u16string&) { return printer_test::PortAnswer{0, "OK M"}; };
  int result = -7;
  KRTPRNWriteMagByTrk(printer_test::FakeSpooler::Handle(), 1, track, text.c_str(), &result);
  if (!bit) {
    fuzz::Check(result == 64 && fake.spooler.queries.empty(), "a bad track number not refused first");
    return 0;
  }
  const int number = track == 4 ? 3 : track;
  if (!printer::TrackCharsValid(number, text)) {
    fuzz::Check(result != 0 && fake.spooler.queries.size() <= 1, "a refused text reached the printer");
    return 0;
  }
  const std::string record = "\033&B " + std::to_string(number) + " " + text + "\r";
  if (result == 0) {
    fuzz::Check(fake.spooler.queries.size() == 3, "options, one record and the encode command");
    fuzz::Check(fake.spooler.queries[1] == printer_test::Units(record), "the record is not the text whole");
  }
  return 0;
}
