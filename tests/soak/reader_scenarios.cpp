#include "reader_scenarios.h"

#include <algorithm>
#include <future>
#include <thread>

namespace soak {
namespace {

Operation RandomOperation(Random& random) {
  return kOperations[std::uniform_int_distribution<int>(0, 2)(random)];
}

std::chrono::microseconds SomewhereIn(Random& random, std::chrono::milliseconds span) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
  return std::chrono::microseconds(std::uniform_int_distribution<long>(0, us)(random));
}

Outcome RunTimed(ReaderWorker& w, Operation operation) {
  return soak::Timed(w.figures, kReaderCallLimit, [&] { return w.reader.Run(operation); });
}

// Right data or a failure code; anything else is wrong data passed off as success.
void Judge(ReaderWorker& w, const Outcome& outcome) {
  if (outcome.code == 0 && !outcome.right) ++w.figures[kWrongAccepted];
  ++w.figures[outcome.code == 0 ? "ops_succeeded" : "ops_refused"];
}

// The operation must work now, undisturbed; if it does not, the reader counts as not
// usable again, and is opened afresh so that the soak goes on.
void ExpectUsable(ReaderWorker& w, Operation operation) {
  const Outcome outcome = RunTimed(w, operation);
  if (outcome.code == 0 && outcome.right) return;
  Judge(w, outcome);
  ++w.figures[kNotUsable];
  w.reader.Open();
}

// What an application does after a replug: open again (the reader link finds the device
// anew), then go on.
void Reopen(ReaderWorker& w) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (soak::Timed(w.figures, kReaderCallLimit, [&] { return w.reader.Open(); }) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Runs the operation on a thread of its own and does `meanwhile` at a random point of it.
template <typename Meanwhile>
Outcome Disturbed(ReaderWorker& w, Operation operation, Meanwhile meanwhile) {
  std::future<Outcome> running = std::async(std::launch::async, [&] { return RunTimed(w, operation); });
  std::this_thread::sleep_for(SomewhereIn(w.random, w.duration[static_cast<int>(operation)]));
  meanwhile();
  return running.get();
}

}  // namespace

void UnplugCycles(ReaderWorker& w, long count) {
  for (long i = 0; i < count; ++i) {
    const Operation operation = RandomOperation(w.random);
    const Outcome outcome = Disturbed(w, operation, [&] {
      w.station.Control("reader unplug");
      std::this_thread::sleep_for(SomewhereIn(w.random, std::chrono::milliseconds(10)));
      w.station.Control("reader plug");
    });
    Judge(w, outcome);
    ++w.figures["unplug_replug_cycles"];
    Reopen(w);
    ExpectUsable(w, operation);
  }
}

void Corruptions(ReaderWorker& w, long count, long first) {
  struct Spot {
    Operation operation;
    unsigned answer, position;
  };
  std::vector<Spot> spots;
  for (Operation operation : kOperations)
    for (unsigned answer = 0; answer < AnswersOf(operation); ++answer)
      for (unsigned position = 0; position < 65; ++position) spots.push_back({operation, answer, position});
  // One order for every worker (a fixed shuffle), each taking its own stretch of it.
  std::shuffle(spots.begin(), spots.end(), Random(15));
  std::uniform_int_distribution<int> masks(1, 255);
  for (long i = 0; i < count; ++i) {
    const Spot& spot = spots[static_cast<std::size_t>(first + i) % spots.size()];
    w.station.Control("fault after " + std::to_string(spot.answer) + " flip " +
                      std::to_string(spot.position) + " " + std::to_string(masks(w.random)));
    const Outcome outcome = RunTimed(w, spot.operation);
    w.station.Control("fault none");
    Judge(w, outcome);
    ++w.figures["corruptions"];
    ExpectUsable(w, spot.operation);
  }
}

void LateAnswers(ReaderWorker& w, long count) {
  for (long i = 0; i < count; ++i) {
    const Operation operation = RandomOperation(w.random);
    const unsigned answer = std::uniform_int_distribution<unsigned>(0, AnswersOf(operation) - 1)(w.random);
    const bool pastTheWait = i % 10 == 4;
    const int ms = pastTheWait ? std::uniform_int_distribution<int>(3300, 3800)(w.random)
                               : std::uniform_int_distribution<int>(20, 1500)(w.random);
    w.station.Control("fault after " + std::to_string(answer) + " late " + std::to_string(ms));
    const auto start = Clock::now();
    const Outcome outcome = RunTimed(w, operation);
    Judge(w, outcome);
    ++w.figures[pastTheWait ? "late_answers_past_wait" : "late_answers_within_wait"];
    if (pastTheWait == (outcome.code == 0)) ++w.figures["late_answers_misjudged"];
    // The late answer arrives while nothing waits for it; the next call must not take it.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 300));
    ExpectUsable(w, operation);
  }
}

void CardRemovals(ReaderWorker& w, long count) {
  for (long i = 0; i < count; ++i) {
    const bool m1 = i % 2 == 0;
    const Operation operation = m1 ? Operation::M1Read : Operation::CpuFileRead;
    const Outcome outcome = Disturbed(w, operation, [&] { w.station.Control(m1 ? "m1 remove" : "cpu remove"); });
    w.station.Control(m1 ? "m1 present" : "cpu present");
    Judge(w, outcome);
    ++w.figures["card_removals"];
    ExpectUsable(w, operation);
  }
}

}  // namespace soak
