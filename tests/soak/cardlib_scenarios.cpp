#include "cardlib_scenarios.h"

#include <cstdio>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "TALV_Cardlib.h"

namespace soak {
namespace {

#define TALV_CALL(name) Export<decltype(&::name)>(library_, #name)

using Bytes = std::vector<unsigned char>;

constexpr int kAppendRecordSize = 120;
// EF07 holds 20 records; the card is made fresh before it can fill up.
constexpr std::size_t kFreshAt = 18;
const char* const kAppendPath = "DDF1/DF02/EF07";
const char* const kWritePath = "DDF1/DF02/EF05";

class Cardlib {
 public:
  Cardlib() : library_(Load(CARDLIB_PATH)) {}
  int Probe() { return TALV_CALL(bProbe)(); }
  int Open() { return TALV_CALL(iOpen)(); }
  int Close() { return TALV_CALL(iClose)(); }
  int Set(unsigned char mode) {
    unsigned char type = 0;
    char text[TALV_CARD_TEXT_SIZE] = {};
    return TALV_CALL(ICCSet)(mode, &type, text);
  }
  int Select(const char* id) { return TALV_CALL(iSelectFile)(0, id); }
  int Append(const Bytes& record) {
    return TALV_CALL(iAppendRec)("EF07", record.data(), static_cast<int>(record.size()));
  }
  // One item (tag, length, value) written as record 1 of EF05 under DF02's key.
  int WriteItem(const Bytes& item) {
    return TALV_CALL(iWriteRec)(0, "EF05", item.data(), static_cast<unsigned>(item.size()), 1, 1);
  }

 private:
  platform::LoadedLibrary& library_;
};

std::vector<std::string> Records(Station& station, const char* path) {
  std::istringstream in(station.Control(std::string("cpu records ") + path).substr(2));
  std::vector<std::string> records;
  for (std::string r; in >> r;) records.push_back(r);
  return records;
}

long Answers(Station& station) {
  const std::string status = station.Control("status");
  const auto at = status.find(" answers=");
  return at == std::string::npos ? 0 : std::stol(status.substr(at + 9));
}

struct Writes {
  Station& station;
  Random& random;
  Figures& figures;
  Cardlib card;
  long exchanges[2] = {0, 0};  // answers an undisturbed append / record write takes
  std::chrono::milliseconds duration[2] = {};

  template <typename Call>
  int Timed(Call&& call) {
    const auto start = Clock::now();
    const int result = soak::Timed(figures, kCardlibCallLimit, call);
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (ms > figures.Get("max_cardlib_call_ms")) figures["max_cardlib_call_ms"] = ms;
    return result;
  }

  Bytes RandomBytes(std::size_t n) {
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
  }

  // The card identified and DF02 selected, the PSAM ready; after an unplug the reader
  // is opened again first. Retried a while, as a replugged reader takes a moment.
  bool Prepare(bool reopen) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (reopen || attempt > 0) {
        // The documented order of use: probe (which finds the reader anew), open, PSAM.
        Timed([&] { return card.Close(); });
        if (Timed([&] { return card.Probe(); }) != 1 || Timed([&] { return card.Open(); }) != 0 ||
            Timed([&] { return card.Set(1); }) != 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          continue;
        }
      }
      if (Timed([&] { return card.Set(0); }) == 0 && Timed([&] { return card.Select("DF02"); }) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The append (or record write) under `disturb`, judged against the records the card
  // holds: success must have stored exactly the record, a refusal nothing at all.
  // `mustFail`: a fault no call may get past (spoilt MAC, short cipher).
  template <typename Disturb>
  int Run(bool append, const char* kind, bool mustFail, Disturb disturb) {
    if (Records(station, kAppendPath).size() >= kFreshAt) {
      station.Control("cpu fresh");
      if (!Prepare(false)) throw std::runtime_error("the card did not come back after cpu fresh");
    }
    const char* path = append ? kAppendPath : kWritePath;
    const std::vector<std::string> before = Records(station, path);
    Bytes data;
    if (append) {
      data = RandomBytes(kAppendRecordSize);
    } else {
      data = RandomBytes(2 + 8 + random() % 40);
      data[0] = 0x01;
      data[1] = static_cast<unsigned char>(data.size() - 2);
    }
    const int result = disturb([&] { return Timed([&] { return append ? card.Append(data) : card.WriteItem(data); }); });
    ++figures[result == 0 ? "ops_succeeded" : "ops_refused"];
    std::vector<std::string> expected = before;
    if (append) {
      expected.push_back(simtest::ToHex(simtest::Bytes(data.begin(), data.end())));
    } else if (!expected.empty()) {
      expected[0] = simtest::ToHex(simtest::Bytes(data.begin(), data.end()));
    }
    const std::vector<std::string> after = Records(station, path);
    // A refusal after which the card holds exactly the new record: the card took the
    // command, and its answer was lost on the way back. The library cannot tell that
    // from a refusal; it is counted apart from other data the card holds.
    const bool storedAnyway = result != 0 && !mustFail && after != before && after == expected;
    if (storedAnyway) ++figures["cardlib_refused_but_stored"];
    const bool right = storedAnyway || (result == 0 ? after == expected && !mustFail : after == before);
    if (!right) {
      ++figures[kWrongAccepted];
      std::fprintf(stderr, "fault soak: cardlib %s: %s gave %d, the card holds %zu records (%zu before)%s\n", kind,
                   append ? "append" : "record write", result, after.size(), before.size(),
                   after == expected ? ", the new one among them" : "");
    }
    ++figures["cardlib_" + std::string(kind)];
    return result;
  }

  // After the fault is cleared and the card and reader are back: a clean append must
  // store exactly its record.
  void ExpectUsable(bool reopen) {
    bool usable = Prepare(reopen);
    if (usable) {
      const std::vector<std::string> before = Records(station, kAppendPath);
      const Bytes record = RandomBytes(kAppendRecordSize);
      usable = Timed([&] { return card.Append(record); }) == 0;
      std::vector<std::string> expected = before;
      expected.push_back(simtest::ToHex(simtest::Bytes(record.begin(), record.end())));
      if (usable && Records(station, kAppendPath) != expected) ++figures[kWrongAccepted];
    }
    if (!usable) {
      ++figures[kNotUsable];
      std::fprintf(stderr, "fault soak: cardlib: a clean append failed after the fault\n");
      Prepare(true);
    }
  }

  // Runs `call` on a thread of its own and does `meanwhile` at a random point of it.
  template <typename Call, typename Action>
  int Meanwhile(bool append, Call call, Action meanwhile) {
    std::future<int> running = std::async(std::launch::async, call);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(duration[append ? 0 : 1]).count();
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, us)(random)));
    meanwhile();
    return running.get();
  }

  // A disturbance that sets a simulator fault before the call and clears it after.
  auto Faulted(std::string set, std::string clear) {
    return [this, set, clear](auto call) {
      station.Control(set);
      const int result = call();
      station.Control(clear);
      return result;
    };
  }

  std::string SomeAnswer(bool append) { return std::to_string(random() % exchanges[append ? 0 : 1]); }
};

}  // namespace

void CardlibSecuredWrites(Station& station, Random& random, Figures& figures, long count) {
  Writes w{station, random, figures, {}};
  if (w.card.Probe() != 1 || w.card.Open() != 0 || w.card.Set(1) != 0 || !w.Prepare(false)) {
    throw std::runtime_error("TALV_Cardlib found no reader, card or PSAM");
  }
  // What an undisturbed append and record write take: answers and time.
  for (int k = 0; k < 2; ++k) {
    const long answers = Answers(station);
    const auto start = Clock::now();
    if (w.Run(k == 0, "undisturbed", false, [](auto call) { return call(); }) != 0) {
      throw std::runtime_error("an undisturbed secured write fails");
    }
    w.duration[k] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    w.exchanges[k] = Answers(station) - answers;
  }
  const Resources before = CountResources();
  for (long i = 0; i < count; ++i) {
    const bool append = random() % 3 != 0;
    bool reopen = false;
    switch (i % 6) {
      case 0:  // unplugged and plugged in again somewhere in the write
        reopen = true;
        w.Run(append, "unplugged", false, [&](auto call) {
          return w.Meanwhile(append, call, [&] {
            station.Control("reader unplug");
            station.Control("reader plug");
          });
        });
        break;
      case 1:  // one byte of one answer spoilt, a piece of a chained answer among them
        w.Run(append, "corrupted", false,
              w.Faulted("fault after " + w.SomeAnswer(append) + " flip " + std::to_string(random() % 65) + " " +
                            std::to_string(1 + random() % 255),
                        "fault none"));
        break;
      case 2: {  // one answer late: nine in ten within the 3 s wait, one past it
        const bool past = random() % 10 == 0;
        const auto ms = past ? 3200 + random() % 800 : 20 + random() % 2000;
        const int code = w.Run(append, past ? "late_past_wait" : "late_within_wait", false,
                               w.Faulted("fault after " + w.SomeAnswer(append) + " late " + std::to_string(ms),
                                         "fault none"));
        if (!past && code != 0) {
          ++figures["late_answers_misjudged"];
          std::fprintf(stderr, "fault soak: cardlib: a write with an answer late within the wait gave %d\n", code);
        }
        break;
      }
      case 3:  // the card taken away mid-transfer, then put back
        w.Run(append, "card_removed", false, [&](auto call) {
          const int result = w.Meanwhile(append, call, [&] { station.Control("cpu remove"); });
          station.Control("cpu present");
          return result;
        });
        break;
      case 4:  // the card gets the command with its MAC spoilt
        w.Run(append, "mac_spoilt", true, w.Faulted("cpu fault mac", "cpu fault none"));
        break;
      default:  // the PSAM answers the cipher 6108: fewer bytes than the record needs
        w.Run(append, "cipher_short", true, w.Faulted("psam fault cipher 6108", "psam fault none"));
        break;
    }
    w.ExpectUsable(reopen);
  }
  CountResourcesAfter(before, figures);
}

}  // namespace soak
