// Thread stress for the reader link: readers on the in-process HID bus that put card
// notifications before and after their answers and send more of them unasked, while
// sessions open, exchange and close, several at once. Marlex's session registry and a
// process-wide engine with a notification target (as Corvex holds it) both run. Built
// with the tsan preset this is the race check; in every tree it checks that the noise
// never changes an answer.
//
//   thread_stress [--seconds N] [--readers N]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fake_hid.h"
#include "marlex/marlex_session.h"
#include "readerlink/apdu_chain.h"
#include "readerlink/apdu_commands.h"
#include "readerlink/device_commands.h"
#include "readerlink/frame.h"
#include "readerlink/m1_commands.h"
#include "readerlink/open_reader.h"

namespace {

namespace rl = readerlink;
using fakehid::Report;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kReadBlock = 0x0B;
constexpr std::uint8_t kRfPiece = 0x34;
constexpr std::uint8_t kRfContinue = 0x35;
constexpr std::size_t kFirstPiece = 48, kLastPiece = 20;

std::uint8_t BlockByte(std::uint8_t block, std::size_t i) { return static_cast<std::uint8_t>(block * 16 + i); }
std::uint8_t ResponseByte(std::size_t i) { return static_cast<std::uint8_t>(0xA0 ^ i); }

struct Figures {
  std::atomic<unsigned long> sessions{0}, exchanges{0}, wrong{0}, notificationsSent{0},
      notificationsPosted{0}, openFailures{0};
};

// A reader that answers block reads with a pattern and contactless APDUs with a
// 68-byte response in two pieces, each answer between card notifications.
fakehid::Responder NoisyReader(Figures& figures) {
  return [&figures](const Report& request) {
    std::vector<Report> out;
    const std::uint8_t command = fakehid::CommandOf(request);
    if (request[7] & 1) out.push_back(fakehid::Raw({0, rl::kCardInsertedReport}));
    std::vector<std::uint8_t> data;
    if (command == kReadBlock) {
      for (std::size_t i = 0; i < 16; ++i) data.push_back(BlockByte(request[7], i));
    } else if (command == kRfPiece) {
      data.push_back(rl::kPieceFirst);
      for (std::size_t i = 0; i < kFirstPiece; ++i) data.push_back(ResponseByte(i));
    } else if (command == kRfContinue) {
      data.push_back(rl::kPieceLast);
      for (std::size_t i = 0; i < kLastPiece; ++i) data.push_back(ResponseByte(kFirstPiece + i));
    }
    out.push_back(fakehid::Answer(command, 0, data));
    out.push_back(fakehid::Raw({0, rl::kCardRemovedReport}));
    figures.notificationsSent += request[7] & 1 ? 2 : 1;
    return out;
  };
}

bool OneRound(rl::Exchanger& link, std::uint8_t block, Figures& figures) {
  bool right = rl::Beeps(link, 20) == 0;
  std::uint8_t data[16];
  right = right && rl::M1_ReadCard(link, block, data) == 0;
  for (std::size_t i = 0; right && i < 16; ++i) right = data[i] == BlockByte(block, i);
  const std::uint8_t apdu[5] = {0x00, 0xB0, 0x00, 0x00, 0x40};
  std::uint8_t length = 0;
  std::uint8_t answer[256];
  right = right && rl::RF_SC_SendData(link, sizeof apdu, apdu, &length, answer) == 0 &&
          length == kFirstPiece + kLastPiece;
  for (std::size_t i = 0; right && i < length; ++i) right = answer[i] == ResponseByte(i);
  figures.exchanges += 4;
  if (!right) ++figures.wrong;
  return right;
}

// A noisy reader plugged in on a bus of its own, with a thread that sends it card
// notifications unasked every few milliseconds: slower than the receiver's pace, so the
// answers never queue behind an endless backlog.
class NoisyBus {
 public:
  NoisyBus(std::uint16_t productId, Figures& figures)
      : device_(hid.AddDevice(0, rl::kReaderVendorId, productId, NoisyReader(figures))),
        flood_([this, &figures] {
          for (unsigned n = 0; !stop_; ++n) {
            hid.Deliver(device_, fakehid::Raw({0, n % 2 ? rl::kCardRemovedReport : rl::kCardInsertedReport}));
            ++figures.notificationsSent;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
          }
        }) {}
  ~NoisyBus() {
    stop_ = true;
    flood_.join();
  }
  NoisyBus(const NoisyBus&) = delete;
  NoisyBus& operator=(const NoisyBus&) = delete;

  fakehid::FakeHid hid;

 private:
  int device_;
  std::atomic<bool> stop_{false};
  std::thread flood_;
};

void MarlexSessions(Clock::time_point until, Figures& figures) {
  NoisyBus bus(rl::kReaderProductIds[1], figures);
  marlex::SessionRegistry registry(bus.hid);
  for (std::uint8_t round = 0; Clock::now() < until; ++round) {
    void* session = registry.Open();
    if (session == nullptr) {
      ++figures.openFailures;
      continue;
    }
    ++figures.sessions;
    for (int i = 0; i < 3; ++i) OneRound(*registry.LinkFor(session), static_cast<std::uint8_t>(round + i), figures);
    registry.Close(session);
  }
}

class CountingTarget final : public rl::NotificationTarget {
 public:
  explicit CountingTarget(Figures& figures) : figures_(figures) {}
  void Post(std::uint32_t message) override {
    if (message == rl::kCardInsertedMessage || message == rl::kCardRemovedMessage) ++figures_.notificationsPosted;
  }

 private:
  Figures& figures_;
};

void EngineSessions(Clock::time_point until, Figures& figures) {
  NoisyBus bus(rl::kReaderProductIds[0], figures);
  rl::FrameEngine engine(bus.hid);
  rl::Receiver receiver;
  CountingTarget target(figures);
  for (std::uint8_t round = 0; Clock::now() < until; ++round) {
    if (rl::OpenReader(engine, receiver, &target, rl::kReaderVendorId, rl::kReaderProductIds[0]) != 0) {
      ++figures.openFailures;
      continue;
    }
    ++figures.sessions;
    for (int i = 0; i < 3; ++i) OneRound(engine, static_cast<std::uint8_t>(round * 3 + i), figures);
    rl::CloseReader(engine, receiver);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5, readers = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--readers") == 0) readers = std::atoi(argv[i + 1]);
  }
  Figures figures;
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> workers;
  for (int i = 0; i < readers; ++i) {
    workers.emplace_back(MarlexSessions, until, std::ref(figures));
    workers.emplace_back(EngineSessions, until, std::ref(figures));
  }
  for (std::thread& t : workers) t.join();

  std::printf("thread stress: %d s, %d readers of each kind: %lu sessions, %lu exchanges, %lu rounds "
              "with a wrong answer, %lu opens failed, %lu notifications sent, %lu posted\n",
              seconds, readers, figures.sessions.load(), figures.exchanges.load(), figures.wrong.load(),
              figures.openFailures.load(), figures.notificationsSent.load(),
              figures.notificationsPosted.load());
  const bool ok = figures.wrong == 0 && figures.openFailures == 0 && figures.sessions > 0 &&
                  figures.notificationsPosted > 0;
  std::printf("%s\n", ok ? "thread stress: clean" : "thread stress: FAILED");
  return ok ? 0 : 1;
}
