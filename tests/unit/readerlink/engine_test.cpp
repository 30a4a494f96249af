// The frame engine over the in-process bus: request frames to the byte, the order of the
// answer checks, waiting for the answer, and what the receiver does with other reports.
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "fake_hid.h"
#include "link_fixture.h"
#include "readerlink/apdu_chain.h"
#include "readerlink/frame.h"
#include "readerlink/result_codes.h"

namespace readerlink_test {
namespace {

using fakehid::Answer;
using fakehid::Raw;
using fakehid::Report;
namespace code = readerlink::code;

Bytes Head(const Report& report, std::size_t count) { return Bytes(report.begin(), report.begin() + count); }

bool ZeroFrom(const Report& report, std::size_t from) {
  return std::all_of(report.begin() + from, report.end(), [](std::uint8_t b) { return b == 0; });
}

fakehid::Responder Replies(Report reply) {
  return [reply](const Report&) { return std::vector<Report>{reply}; };
}

TEST_F(LinkTest, RequestFramesAreLaidOutToTheByte) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send(0x02, {0x32, 0x00}), 0);  // Beeps(50)
  ASSERT_EQ(Send(0x11), 0);                // no payload: the checksum is the command
  Bytes longest(readerlink::kMaxPayload, 0x01);
  ASSERT_EQ(Send(0x15, longest), 0);

  const std::vector<Report> written = hid.Written(reader);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(Head(written[0], 10), (Bytes{0x00, 0xA2, 0x13, 0xB4, 0x03, 0xFC, 0x02, 0x32, 0x00, 0x34}));
  EXPECT_TRUE(ZeroFrom(written[0], 10));
  EXPECT_EQ(Head(written[1], 8), (Bytes{0x00, 0xA2, 0x13, 0xB4, 0x01, 0xFE, 0x11, 0x11}));
  EXPECT_TRUE(ZeroFrom(written[1], 8));
  EXPECT_EQ(written[2][4], 58);
  EXPECT_EQ(written[2][6 + 1 + 57], static_cast<std::uint8_t>(0x15 + 57));  // byte 64
}

TEST_F(LinkTest, APayloadLongerThanOneReportIsRefusedUnsent) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Send(0x15, Bytes(readerlink::kMaxPayload + 1, 0x01)), code::kExchangeFailure);
  EXPECT_EQ(hid.WriteCount(reader), 0u);
}

TEST_F(LinkTest, AnswerChecksRunInOrderAndFailuresWriteNothing) {
  const std::uint8_t cmd = 0x0B;
  Report badHeader = Answer(cmd, 0);
  badHeader[3] = 0xB5;  // checksum still right
  Report badHeaderAndLength = badHeader;
  badHeaderAndLength[5] = 0;
  Report badLength = Answer(cmd, 0, {1, 2});
  badLength[5] = 0x00;
  badLength[10] ^= 0xFF;  // checksum wrong too: the length check comes first
  Report badSum = Answer(0x0C, 0, {1, 2});
  badSum[10] ^= 0xFF;  // echo wrong too: the checksum comes first
  Report other = Answer(0x0C, 0x05);  // echo wrong and a status: the echo comes first
  Report tooShort = Raw({0, 0xA2, 0x13, 0xB4, 0x01, 0xFE, cmd, cmd});
  // Its checksum would lie past the report; whatever stands there, it is refused.
  Report tooLong = Raw({0, 0xA2, 0x13, 0xB4, 59, static_cast<std::uint8_t>(~59), cmd, 0});
  struct Case {
    const char* name;
    Report answer;
    readerlink::ResultCode expected;
  };
  const Case cases[] = {
      {"header", badHeader, code::kBadHeader},
      {"header before length", badHeaderAndLength, code::kBadHeader},
      {"length check before checksum", badLength, code::kBadLengthCheck},
      {"checksum before echo", badSum, code::kBadChecksum},
      {"echo before status", other, code::kBadEcho},
      {"status passed through", Answer(cmd, 0x05, {9, 9}), 0x05},
      {"length below echo and status", tooShort, code::kBadLengthCheck},
      {"length past the report", tooLong, code::kBadLengthCheck},
  };
  ASSERT_EQ(Open(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hid.SetResponder(reader, Replies(c.answer));
    std::uint8_t data[readerlink::kAnswerDataCapacity];
    std::fill(std::begin(data), std::end(data), 0xEE);
    std::uint32_t length = 777;
    EXPECT_EQ(engine.Exchange(cmd, nullptr, 0, data, length), c.expected);
    EXPECT_EQ(length, 777u);
    EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [](std::uint8_t b) { return b == 0xEE; }));
  }
}

TEST_F(LinkTest, GoodAnswersHandBackTheirData) {
  ASSERT_EQ(Open(), 0);
  for (std::size_t size : {std::size_t{0}, std::size_t{3}, readerlink::kMaxAnswerData}) {
    SCOPED_TRACE(size);
    Bytes sent(size);
    for (std::size_t i = 0; i < size; ++i) sent[i] = static_cast<std::uint8_t>(0xF0 + i);
    hid.SetResponder(reader, Replies(Answer(0x14, 0, sent)));
    Bytes got{0xEE};
    ASSERT_EQ(Send(0x14, {1}, &got), 0);
    EXPECT_EQ(got, sent);
  }
}

TEST_F(LinkTest, EveryRequestIsRefusedWithoutAWriteHandle) {
  EXPECT_EQ(Send(0x01), code::kNotOpen);  // before any open
  hid.RefuseWriteOpen(reader);
  ASSERT_EQ(Open(), 0);  // found, but only for reading
  EXPECT_EQ(Send(0x02, {0x32, 0x00}), code::kNotOpen);
  EXPECT_EQ(hid.WriteCount(reader), 0u);
}

TEST_F(ShortWaitLinkTest, NoAnswerOrOnlyCardNotificationsTimeOut) {
  ASSERT_EQ(Open(), 0);
  hid.SetResponder(reader, [](const Report&) { return std::vector<Report>{}; });
  EXPECT_EQ(Send(0x01), code::kTimeout);

  hid.SetResponder(reader, [](const Report&) {
    return std::vector<Report>{Raw({0, 0xC7}), Raw({0, 0xC8}), Raw({0, 0xC7, 0x13, 0xB4})};
  });
  EXPECT_EQ(Send(0x01), code::kTimeout);
}

TEST_F(ShortWaitLinkTest, ACardNotificationDuringTheWaitDoesNotEndIt) {
  ASSERT_EQ(Open(), 0);
  hid.SetResponder(reader, [](const Report& request) {
    return std::vector<Report>{Raw({0, 0xC7}), Answer(fakehid::CommandOf(request), 0, {0x42})};
  });
  Bytes data;
  ASSERT_EQ(Send(0x0B, {4}, &data), 0);
  EXPECT_EQ(data, Bytes{0x42});
}

TEST_F(ShortWaitLinkTest, ALateAnswerIsNeverTakenForTheNextCommands) {
  ASSERT_EQ(Open(), 0);
  hid.SetResponder(reader, [](const Report&) { return std::vector<Report>{}; });
  ASSERT_EQ(Send(0x0B, {4}), code::kTimeout);
  // The answer to the timed-out request comes in now: it fills the slot and sets the event.
  hid.Deliver(reader, Answer(0x0B, 0, {0xAA}));
  ASSERT_TRUE(hid.WaitForReaders(1));

  hid.SetResponder(reader, fakehid::AlwaysOk());
  Bytes data{0xEE};
  EXPECT_EQ(Send(0x02, {1, 0}, &data), 0);
  EXPECT_TRUE(data.empty());

  // A late answer that comes after the reset is caught by its echo.
  hid.SetResponder(reader, Replies(Answer(0x0B, 0, {0xAA})));
  EXPECT_EQ(Send(0x02, {1, 0}), code::kBadEcho);
}

TEST_F(ShortWaitLinkTest, ALateAnswerComingDuringTheNextRequestIsNeverTakenForIt) {
  ASSERT_EQ(Open(), 0);
  hid.SetResponder(reader, [](const Report&) { return std::vector<Report>{}; });
  ASSERT_EQ(Send(0x0B, {4}), code::kTimeout);
  // Block 4's answer comes in just after the next request went out, ahead of that
  // request's own answer; the echo names only the command.
  bool lateSent = false;
  hid.SetResponder(reader, [&lateSent](const Report& request) {
    std::vector<Report> out;
    if (!std::exchange(lateSent, true)) out.push_back(Answer(0x0B, 0, {0x44}));
    out.push_back(Answer(fakehid::CommandOf(request), 0, {request[7]}));
    return out;
  });
  Bytes data;
  ASSERT_EQ(Send(0x0B, {5}, &data), 0);
  EXPECT_EQ(data, Bytes{5});
  // One status request went first, and only after the time-out.
  const std::vector<Report> written = hid.Written(reader);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(fakehid::CommandOf(written[1]), 0x01);
  ASSERT_EQ(Send(0x0B, {6}, &data), 0);
  EXPECT_EQ(data, Bytes{6});
  EXPECT_EQ(hid.WriteCount(reader), 4u);
}

TEST_F(ShortWaitLinkTest, AReaderThatStaysSilentAfterATimeOutGetsNoRequestButTheStatusOne) {
  ASSERT_EQ(Open(), 0);
  hid.SetResponder(reader, [](const Report&) { return std::vector<Report>{}; });
  ASSERT_EQ(Send(0x0B, {4}), code::kTimeout);
  EXPECT_EQ(Send(0x0C, Bytes(17, 1)), code::kTimeout);
  const std::vector<Report> written = hid.Written(reader);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(fakehid::CommandOf(written[1]), 0x01) << "a write went out unsynchronised";
}

TEST_F(LinkTest, AHandleThatCannotFlushOrBeInterruptedStillGetsItsAnswers) {
  hid.KeepQueuedReports();
  hid.SetResponder(reader, [](const Report& request) {
    return std::vector<Report>{Answer(fakehid::CommandOf(request), 0, {request[7]})};
  });
  ASSERT_EQ(Open(), 0);
  for (std::uint8_t i = 0; i < 20; ++i) {
    // Half of them while the receiver waits in a read that began before the request.
    if (i % 2 == 0) {
      ASSERT_TRUE(hid.WaitForReaders(1));
    }
    Bytes data;
    ASSERT_EQ(Send(0x0B, {i}, &data), 0) << int{i};
    EXPECT_EQ(data, Bytes{i});
  }
}

TEST_F(LinkTest, AnAnswerThatBeatsTheInterruptOfAnOlderReadIsStillTaken) {
  // The interrupt of the read in progress lands late, after the answer would: the
  // request goes out only once that read has ended, so the answer meets a fresh read.
  hid.SlowInterrupts(std::chrono::milliseconds(30));
  hid.SetResponder(reader, [](const Report& request) {
    return std::vector<Report>{Answer(fakehid::CommandOf(request), 0, {request[7]})};
  });
  ASSERT_EQ(Open(), 0);
  for (std::uint8_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(hid.WaitForReaders(1));
    Bytes data;
    ASSERT_EQ(Send(0x0B, {i}, &data), 0) << int{i};
    EXPECT_EQ(data, Bytes{i});
  }
}

// Two links on one reader, as when two libraries of one program open it: every answer
// reaches both read handles, and neither may take the other's for its own.
class TwoLinksTest : public LinkTest {
 protected:
  readerlink::ResultCode SendOther(std::uint8_t command, const Bytes& payload, Bytes* data) {
    std::uint8_t buffer[readerlink::kAnswerDataCapacity];
    std::uint32_t length = 0;
    const readerlink::ResultCode result =
        other.Exchange(command, payload.data(), payload.size(), buffer, length);
    if (result == 0) data->assign(buffer, buffer + length);
    return result;
  }
  readerlink::FrameEngine other{hid, std::chrono::seconds(2)};
  readerlink::Receiver otherReceiver;
};

TEST_F(TwoLinksTest, AlternatingRequestsEachTakeTheirOwnAnswer) {
  // The reader answers at once, with the request's payload byte as data.
  hid.SetResponder(reader, [](const Report& request) {
    return std::vector<Report>{Answer(fakehid::CommandOf(request), 0, {request[7]})};
  });
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(readerlink::OpenStationReader(other, otherReceiver), 0);
  int wrong = 0;
  for (int i = 0; i < 200; ++i) {
    Bytes mine, theirs;
    const auto a = static_cast<std::uint8_t>(i);
    const auto b = static_cast<std::uint8_t>(i + 100);
    ASSERT_EQ(Send(0x0B, {a}, &mine), 0);
    ASSERT_EQ(SendOther(0x0B, {b}, &theirs), 0);
    wrong += (mine != Bytes{a}) + (theirs != Bytes{b});
  }
  EXPECT_EQ(wrong, 0);
  readerlink::CloseReader(other, otherReceiver);
}

TEST_F(LinkTest, AnExceptionInTheReceiverCostsOneReadOnly) {
  hid.ThrowOnNextRead(reader);  // the receiver's first read throws
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Send(0x01), 0);
  EXPECT_TRUE(receiver.Running());
}

class RecordingTarget final : public readerlink::NotificationTarget {
 public:
  void Post(std::uint32_t message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
  }
  std::vector<std::uint32_t> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint32_t> messages_;
};

TEST_F(LinkTest, CardNotificationsGoToTheTargetIfOneIsGiven) {
  RecordingTarget target;
  ASSERT_EQ(readerlink::OpenReader(engine, receiver, &target, 0x1234, 0x5678), 0);
  ASSERT_TRUE(hid.WaitForReaders(1));
  hid.Deliver(reader, Raw({0, 0xC7}));
  hid.Deliver(reader, Raw({0, 0xC8}));
  ASSERT_TRUE(hid.WaitForReaders(1));
  EXPECT_EQ(target.Messages(), (std::vector<std::uint32_t>{0x40A, 0x40B}));
  readerlink::CloseReader(engine, receiver);
}

}  // namespace
}  // namespace readerlink_test

namespace readerlink_test {
namespace {

// The device's lock, taken for every exchange: what goes out after each way of taking it.
TEST_F(LinkTest, TheDevicesLockDecidesWhatGoesOut) {
  struct Case {
    platform::LockOutcome outcome;
    readerlink::ResultCode result;
    std::vector<std::uint8_t> commandsWritten;
  };
  const Case cases[] = {
      {platform::LockOutcome::Taken, 0, {0x0B}},
      // Its last holder died in its turn: first every answer still on its way is dropped.
      {platform::LockOutcome::Inherited, 0, {0x01, 0x0B}},
      {platform::LockOutcome::Busy, code::kTimeout, {}},
      {platform::LockOutcome::Failed, code::kExchangeFailure, {}},
  };
  ASSERT_EQ(Open(), 0);
  std::size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    hid.LockOutcomes(reader, {c.outcome});
    EXPECT_EQ(Send(0x0B, {4}), c.result);
    const std::vector<Report> written = hid.Written(reader);
    std::vector<std::uint8_t> commands;
    for (std::size_t i = before; i < written.size(); ++i) commands.push_back(fakehid::CommandOf(written[i]));
    EXPECT_EQ(commands, c.commandsWritten);
    before = written.size();
    EXPECT_EQ(hid.LocksTaken(reader), hid.LocksFreed(reader));
  }
}

TEST_F(LinkTest, AChainedApduHoldsTheLockThroughAllItsPieces) {
  ASSERT_EQ(Open(), 0);
  const Bytes apdu(100, 0x11);
  std::uint8_t length = 0, answer[256] = {};
  ASSERT_EQ(readerlink::SendApduChained(engine, readerlink::kContactlessTarget, apdu.data(),
                                        apdu.size(), &length, answer),
            0);
  EXPECT_EQ(hid.WriteCount(reader), 3u);  // first, middle and last piece
  EXPECT_EQ(hid.LocksTaken(reader), 1);
  EXPECT_EQ(hid.LocksFreed(reader), 1);
  // Refused for the whole time-out, nothing goes out, and a whole piece's length is 0.
  hid.LockOutcomes(reader, {platform::LockOutcome::Busy});
  length = 9;
  EXPECT_EQ(readerlink::SendApduChained(engine, readerlink::kContactlessTarget, apdu.data(), 5,
                                        &length, answer),
            code::kTimeout);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(hid.WriteCount(reader), 3u);
}

}  // namespace
}  // namespace readerlink_test
