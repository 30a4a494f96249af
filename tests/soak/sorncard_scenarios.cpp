#include "sorncard_scenarios.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "SORNCard.h"

namespace soak {
namespace {

#define SORN_CALL(name) Export<decltype(&::name)>(library_, #name)

using Card = std::array<std::uint8_t, 1024>;
const unsigned char kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Both readers refuse writes below this bit (the CH375 reader's protected area).
constexpr int kFirstWritableBit = 512;

bool BitAt(const std::uint8_t* bytes, std::size_t p) { return (bytes[p / 8] >> (7 - p % 8)) & 1; }

struct Range {
  int offset, length;
};

class SornCard {
 public:
  SornCard() : library_(Load(SORNCARD_PATH)) {}
  int Probe() { return SORN_CALL(bProbe)(); }
  int Scan() { return SORN_CALL(iScanCard)(); }
  int Read(Range r, std::uint8_t* buffer) {
    return SORN_CALL(iRead)(kTransportKey, buffer, r.length, r.offset);
  }
  int Write(Range r, const std::uint8_t* buffer) {
    return SORN_CALL(iWrite)(kTransportKey, buffer, 1, r.length, r.offset);
  }

 private:
  platform::LoadedLibrary& library_;
};

// Whether the bytes read from card byte `first` on are the card's, sector trailers left
// out: a trailer reads back with its keys hidden, unlike the simulator's raw block.
bool SameData(const Card& card, std::size_t first, const std::uint8_t* read, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = first + i;
    if ((at / 16) % 4 != 3 && card[at] != read[i]) return false;
  }
  return true;
}

// The card as the simulator holds it, block by block.
Card Truth(Station& station) {
  Card card{};
  for (int block = 0; block < 64; ++block) {
    const simtest::Bytes bytes = simtest::Hex(station.Control("m1 block " + std::to_string(block)).substr(3));
    std::copy_n(bytes.begin(), std::min<std::size_t>(16, bytes.size()), card.begin() + block * 16);
  }
  return card;
}

struct Transfers {
  Station& station;
  Random& random;
  Figures& figures;
  SornCard card;

  Range RandomRange(bool write) {
    const int first = write ? kFirstWritableBit : 0;
    // Reads start on a byte, so that the bytes they deliver hold the whole range.
    int offset = std::uniform_int_distribution<int>(first, 8191)(random);
    if (!write) offset -= offset % 8;
    const int length = std::uniform_int_distribution<int>(1, std::min(1024, 8192 - offset))(random);
    return {offset, length};
  }

  // The read or write under `disturb`, judged against the card the simulator holds.
  const char* counter;  // the figure this scenario's transfers are counted under

  template <typename Disturb>
  void Run(bool write, Disturb disturb) {
    const Range range = RandomRange(write);
    const Card before = Truth(station);
    std::vector<std::uint8_t> buffer((static_cast<std::size_t>(range.offset % 8 + range.length) + 7) / 8 + 1);
    for (auto& b : buffer) b = static_cast<std::uint8_t>(random());
    const std::vector<std::uint8_t> written = buffer;
    const int result = disturb([&] {
      return Timed(figures, kBitsCallLimit, [&] { return write ? card.Write(range, buffer.data()) : card.Read(range, buffer.data()); });
    });
    ++figures[result == 0 ? "ops_succeeded" : "ops_refused"];
    const Card after = Truth(station);
    bool right = true;
    if (!write) {
      right = after == before &&
              (result != 0 || SameData(before, static_cast<std::size_t>(range.offset / 8), buffer.data(),
                                       static_cast<std::size_t>(range.length + 7) / 8));
    } else {
      for (std::size_t p = 0; p < 8192 && right; ++p) {
        const bool inRange = static_cast<int>(p) >= range.offset && static_cast<int>(p) < range.offset + range.length;
        const bool trailer = (p / 128) % 4 == 3;
        if (!inRange || trailer) {
          right = BitAt(after.data(), p) == BitAt(before.data(), p);
        } else if (result == 0) {
          right = BitAt(after.data(), p) == BitAt(written.data(), static_cast<std::size_t>(range.offset % 8) + p - static_cast<std::size_t>(range.offset));
        }
      }
    }
    if (!right) {
      ++figures[kWrongAccepted];
      std::fprintf(stderr, "fault soak: %s: %s of %d bits at %d gave %d and other data\n", counter,
                   write ? "write" : "read", range.length, range.offset, result);
    }
    ++figures[counter];
    ExpectUsable();
  }

  // An application's way back after a failure: probe and scan again; then an aligned
  // read of a random range must give exactly the simulator's bytes.
  void ExpectUsable() {
    bool usable = false;
    for (int attempt = 0; attempt < 20 && !usable; ++attempt) {
      usable = Timed(figures, kBitsCallLimit, [&] { return card.Probe(); }) == 1 &&
               Timed(figures, kBitsCallLimit, [&] { return card.Scan(); }) == 0;
      if (!usable) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (usable) {
      const Range range = RandomRange(false);
      std::vector<std::uint8_t> buffer((static_cast<std::size_t>(range.length) + 7) / 8);
      const Card truth = Truth(station);
      const int result = Timed(figures, kBitsCallLimit, [&] { return card.Read(range, buffer.data()); });
      usable = result == 0 && SameData(truth, static_cast<std::size_t>(range.offset / 8), buffer.data(), buffer.size());
      if (!usable)
        std::fprintf(stderr, "fault soak: %s: check read of %d bits at %d gave %d\n", counter, range.length,
                     range.offset, result);
    }
    if (!usable) {
      ++figures[kNotUsable];
      std::fprintf(stderr, "fault soak: %s: the reader did not come back\n", counter);
    }
  }
};

}  // namespace

void HidBitTransfers(Station& station, Random& random, Figures& figures, long count) {
  Transfers t{station, random, figures, {}, "hid_bit_transfers"};
  if (t.card.Probe() != 1 || t.card.Scan() != 0) throw std::runtime_error("SORNCard found no HID reader");
  const Resources before = CountResources();
  for (long i = 0; i < count; ++i) {
    const bool write = random() % 2 == 0;
    switch (i % 5) {
      case 0: t.Run(write, [](auto call) { return call(); }); break;
      case 1:  // unplugged and plugged in again somewhere in the transfer
        t.Run(write, [&](auto call) {
          std::future<int> running = std::async(std::launch::async, call);
          std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
          station.Control("reader unplug");
          station.Control("reader plug");
          ++figures["bits_unplugged"];
          return running.get();
        });
        break;
      case 2:  // one byte of one answer spoilt
        t.Run(write, [&](auto call) {
          station.Control("fault after " + std::to_string(random() % 24) + " flip " + std::to_string(random() % 65) + " " +
                          std::to_string(1 + random() % 255));
          const int result = call();
          station.Control("fault none");
          ++figures["bits_corrupted"];
          return result;
        });
        break;
      case 3:  // one answer late, within the wait
        t.Run(write, [&](auto call) {
          station.Control("fault after " + std::to_string(random() % 24) + " late " + std::to_string(20 + random() % 800));
          const int result = call();
          station.Control("fault none");
          ++figures["bits_late"];
          return result;
        });
        break;
      default:  // a slow reader: every answer 30 ms after its request
        t.Run(write, [&](auto call) {
          station.Control("delay 30");
          const int result = call();
          station.Control("delay 0");
          ++figures["bits_slow"];
          return result;
        });
        break;
    }
  }
  CountResourcesAfter(before, figures);
}

void Ch375BitTransfers(Station& station, Random& random, Figures& figures, long count) {
  Transfers t{station, random, figures, {}, "ch375_bit_transfers"};
  if (t.card.Probe() != 1) throw std::runtime_error("SORNCard found no CH375 reader");
  const Resources before = CountResources();
  static const char* const kKinds[] = {"silent", "echo", "check", "short", "slow"};
  for (long i = 0; i < count; ++i) {
    const std::string kind = kKinds[i % 5];
    t.Run(random() % 2 == 0, [&](auto call) {
      // Slow: every driver call answered 15 ms late; otherwise one answer spoilt.
      station.Control(kind == "slow" ? std::string("ch375 delay 15")
                                     : "ch375 fault after " + std::to_string(random() % 20) + " " + kind);
      const int result = call();
      station.Control(kind == "slow" ? "ch375 delay 0" : "ch375 fault none");
      ++figures["ch375_" + kind];
      return result;
    });
  }
  CountResourcesAfter(before, figures);
}

}  // namespace soak
