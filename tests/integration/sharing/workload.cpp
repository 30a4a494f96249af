/*
 * Makes the APDU work that the callers share and judges its answers. RunOnce derives a command
 * from the call number, passes it to the given Sender and records the outcome in the tally.
 * Challenge answers are judged by length and status alone, file reads also by their content.
 */
#include "workload.h"

namespace sharingtest {
namespace {

constexpr std::size_t kEf15Size = 1024;
// Lengths that take one piece, several pieces, and the most a READ BINARY answer may be.
constexpr std::uint8_t kReadLengths[] = {16, 100, 0xF0};

bool EndsOk(const Bytes& answer) {
  return answer.size() >= 2 && answer[answer.size() - 2] == 0x90 && answer.back() == 0x00;
}

}  // namespace

std::string Tally::Text() const {
  return "ok=" + std::to_string(ok) + " wrong=" + std::to_string(wrong) +
         " failed=" + std::to_string(failed);
}

void Tally::Add(const Tally& other) {
  ok += other.ok;
  wrong += other.wrong;
  failed += other.failed;
}

void Tally::Count(int result, bool right) {
  // A failed call counts once, as failed, whatever `right` says.
  if (result != 0) {
    ++failed;
  } else if (right) {
    ++ok;
  } else {
    ++wrong;
  }
}

bool ParseWork(std::string_view name, Work& work) {
  if (name == "challenge8") {
    work = Work::Challenge8;
  } else if (name == "challenge16") {
    work = Work::Challenge16;
  } else if (name == "readbinary") {
    work = Work::ReadBinary;
  } else {
    return false;
  }
  return true;
}

void RunOnce(Work work, const Sender& send, unsigned i, Tally& tally) {
  Bytes answer;
  if (work != Work::ReadBinary) {
    const std::uint8_t le = work == Work::Challenge8 ? 8 : 16;
    const int result = send({0x00, 0x84, 0x00, 0x00, le}, answer);
    // The status word adds two bytes, so the challenges answer with 10 or 18 bytes and cannot pass
    // for each other.
    tally.Count(result, answer.size() == le + 2u && EndsOk(answer));
    return;
  }
  const std::uint8_t length = kReadLengths[i % std::size(kReadLengths)];
  // Keeps the read inside the file: call 50 has length 240 and offset 1850 % 784 = 282, sent as 01
  // 1A.
  const std::size_t offset = (i * 37u) % (kEf15Size - length);
  const int result = send({0x00, 0xB0, static_cast<std::uint8_t>(offset >> 8),
                           static_cast<std::uint8_t>(offset), length},
                          answer);
  bool right = answer.size() == length + 2u && EndsOk(answer);
  // Testing `right` first also guards the index, since a short answer has already made it false.
  for (std::size_t k = 0; right && k < length; ++k) {
    right = answer[k] == (offset + k) % 251;
  }
  tally.Count(result, right);
}

std::vector<Bytes> SelectEf15() {
  // EF15 must come last: the reads in RunOnce name no file and go to the one currently selected.
  return {{0x00, 0xA4, 0x00, 0x00, 0x02, 0xDD, 0xF1}, {0x00, 0xA4, 0x00, 0x00, 0x02, 0xEF, 0x15}};
}

}  // namespace sharingtest
