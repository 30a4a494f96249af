/*
 * Races an exchange against an unplug and replug of the reader, then checks that the closed
 * session's handle is retired. Two undisturbed exchanges come first: one learns the card's ATS,
 * the next must match it and gives the time span for the random unplug point. Each round joins the
 * disturbed exchange, closes the session, opens another, tries the old handle and repeats the
 * exchange undisturbed.
 */
#include "marlex_scenario.h"

#include <cstdio>
#include <future>
#include <thread>

#include "Marlex.h"

namespace soak {
namespace {

#define MARLEX_CALL(name) Export<decltype(&::name)>(library_, #name)

// The code every export gives for a handle that is not the open session.
constexpr int kNotOpen = 92;

class Marlex {
 public:
  Marlex() : library_(Load(MARLEX_PATH)) {}
  MarlexSession Open() { return MARLEX_CALL(OpenUsb)(); }
  int Close(MarlexSession s) { return MARLEX_CALL(CloseUsb)(s); }
  int Beep(MarlexSession s) { return MARLEX_CALL(Beeps)(s, 1); }
  // Activation and a card challenge: the ATS must be the card's, the challenge eight
  // bytes and 9000.
  int Exchange(MarlexSession s, const std::string& ats, bool& right) {
    unsigned char length = 0, buffer[256] = {};
    // Cleared before the early returns, so a refused call can't leave true from the exchange
    // before.
    right = false;
    if (const int code = MARLEX_CALL(RF_SC_RATS)(s, &length, buffer); code != 0) return code;
    lastAts = simtest::ToHex(simtest::Bytes(buffer, buffer + length));
    const bool atsRight = lastAts == ats;
    const unsigned char challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    length = 0;
    if (const int code = MARLEX_CALL(RF_SC_SendData)(s, sizeof challenge, challenge, &length, buffer); code != 0) {
      return code;
    }
    right = atsRight && length == 10 && buffer[8] == 0x90 && buffer[9] == 0x00;
    return 0;
  }
  std::string lastAts;

 private:
  platform::LoadedLibrary& library_;
};

}  // namespace

void MarlexSessions(Station& station, Random& random, Figures& figures, long count) {
  Marlex marlex;
  MarlexSession session = marlex.Open();
  if (!session) throw std::runtime_error("Marlex found no reader");
  // The card's ATS, learned undisturbed; and how long the exchange takes.
  bool right = false;
  // Only the code counts here, as there is no ATS to compare with yet; the call leaves it in
  // lastAts.
  if (marlex.Exchange(session, "", right) != 0) throw std::runtime_error("an undisturbed Marlex exchange fails");
  const std::string ats = marlex.lastAts;
  const auto start = Clock::now();
  if (marlex.Exchange(session, ats, right) != 0 || !right) throw std::runtime_error("an undisturbed Marlex exchange fails");
  const long span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();

  const Resources before = CountResources();
  for (long i = 0; i < count; ++i) {
    // The task writes right and figures by reference and without a lock, so this thread touches
    // neither until get() has returned.
    std::future<int> running = std::async(std::launch::async, [&] {
      return Timed(figures, kReaderCallLimit, [&] { return marlex.Exchange(session, ats, right); });
    });
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, span)(random)));
    station.Control("reader unplug");
    station.Control("reader plug");
    const int code = running.get();
    if (code == 0 && !right) ++figures[kWrongAccepted];
    ++figures[code == 0 ? "ops_succeeded" : "ops_refused"];
    // The application closes the session and opens a new one; the old handle is refused.
    if (Timed(figures, kReaderCallLimit, [&] { return marlex.Close(session); }) != 1) ++figures["marlex_misjudged"];
    MarlexSession fresh = nullptr;
    for (int attempt = 0; attempt < 50 && !fresh; ++attempt) {
      fresh = Timed(figures, kReaderCallLimit, [&] { return marlex.Open(); });
      if (!fresh) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The first close gave 1; for the retired handle a beep must give 92 and a second close 0. An
    // equal new handle fails first, before these calls could reach the live session.
    if (fresh == session || Timed(figures, kReaderCallLimit, [&] { return marlex.Beep(session); }) != kNotOpen ||
        Timed(figures, kReaderCallLimit, [&] { return marlex.Close(session); }) != 0) {
      ++figures["marlex_misjudged"];
      std::fprintf(stderr, "fault soak: marlex: a closed session's handle was not refused\n");
    }
    session = fresh;
    // If all 50 opens failed, session is null and -1 stands in for the code, so the round counts
    // as not usable.
    const int again = session ? Timed(figures, kReaderCallLimit, [&] { return marlex.Exchange(session, ats, right); }) : -1;
    if (again != 0 || !right) {
      ++figures[kNotUsable];
      std::fprintf(stderr, "fault soak: marlex: a new session's exchange gave %d\n", again);
    }
    ++figures["marlex_sessions"];
  }
  if (!session || marlex.Beep(session) != 0) ++figures[kNotUsable];
  // Counted before the last close, because the first count was also taken with one session open.
  CountResourcesAfter(before, figures);
  marlex.Close(session);
}

}  // namespace soak
