// Frames, faults, plugging and notifications of the simulated reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim_process.h"

using namespace simtest;

namespace {

// Checks the reader's protocol at the level of single reports: well-formed and broken requests,
// faults put into answers, notifications, and what plugging does to open connections. Requests go
// out over a HidConnection, while sim.Control arms faults, moves cards and reports counters over a
// separate path. In an answer, byte 4 is the length, byte 5 its complement, byte 6 the echoed
// command and byte 7 the status; byte 1 tells a card notification from an answer. Answers and
// notifications reach other open connections too, so a test that uses two must drain the one it
// reads from.
class SimFrames : public ::testing::Test {
 protected:
  SimProcess sim;
  HidConnection hid{sim.HidPath()};
};

TEST_F(SimFrames, StatusRecordAndBeepAnswerFrames) {
  auto answer = hid.Exchange(0x01);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(AnswerChecks(*answer));
  EXPECT_EQ((*answer)[6], 0x01);
  EXPECT_EQ((*answer)[7], 0x00);
  const Bytes record = AnswerData(*answer);
  ASSERT_EQ(record.size(), 30u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&record[8]), "RDR 3.12");
  // Low byte first: 0x78 at index 2 and 0x56 at index 3 make 0x5678.
  EXPECT_EQ(record[2] | record[3] << 8, 0x5678);

  answer = hid.Exchange(0x02, {0x32, 0x00});
  ASSERT_TRUE(answer);
  // The length 2 counts the echo and the status, and 0xFD is its complement. With no data the
  // checksum follows at once, here 0x02, and the rest is padding.
  const Bytes expected{0x00, 0xA2, 0x13, 0xB4, 0x02, 0xFD, 0x02, 0x00, 0x02, 0x00};
  EXPECT_EQ(Bytes(answer->begin(), answer->begin() + 10), expected);
  EXPECT_NE(sim.Control("status").find("beeps=1 last_beep=50"), std::string::npos);
}

TEST_F(SimFrames, BrokenRequestsAndUnknownCommands) {
  struct Case {
    const char* name;
    Report request;
    int status;  // -1: no answer at all
  };
  Report badLength = RequestFrame(0x02, {0x01, 0x00});
  badLength[5] ^= 1;
  Report badSum = RequestFrame(0x02, {0x01, 0x00});
  badSum[9] ^= 1;
  Report badHeader = RequestFrame(0x02, {0x01, 0x00});
  badHeader[1] = 0x55;
  // The complement is changed along with the length so that the two still agree, and the refusal
  // has to come from a length of 60 running past the report.
  Report tooLong = RequestFrame(0x02, {});
  tooLong[4] = 60;
  tooLong[5] = static_cast<std::uint8_t>(~60);
  const Case cases[] = {
      {"length check", badLength, 0x81},
      {"checksum", badSum, 0x81},
      {"length past the report", tooLong, 0x81},
      {"header", badHeader, -1},
      {"unknown command", RequestFrame(0x5A, {}), 0x80},
      {"beep with a short payload", RequestFrame(0x02, {0x01}), 0x82},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(hid.Send(c.request));
    // Silence can only be shown by letting the whole wait run out, so that case gets a short one.
    const auto answer = hid.Receive(c.status < 0 ? 200 : 3000);
    if (c.status < 0) {
      EXPECT_FALSE(answer);
      continue;
    }
    ASSERT_TRUE(answer);
    EXPECT_TRUE(AnswerChecks(*answer));
    EXPECT_EQ((*answer)[6], c.request[6]);
    EXPECT_EQ((*answer)[7], c.status);
  }
}

TEST_F(SimFrames, EachFaultSpoilsOnlyTheNextAnswer) {
  struct Case {
    const char* fault;
    std::function<void(const Report&)> check;
  };
  const Case cases[] = {
      {"header", [](const Report& a) { EXPECT_NE(a[2], 0x13); }},
      {"lengthcheck", [](const Report& a) { EXPECT_NE(a[5], static_cast<std::uint8_t>(~a[4])); }},
      {"checksum",
       [](const Report& a) {
         // The length pair must still agree, so that what AnswerChecks rejects lies elsewhere in
         // the frame.
         EXPECT_EQ(a[5], static_cast<std::uint8_t>(~a[4]));
         EXPECT_FALSE(AnswerChecks(a));
       }},
      {"echo",
       [](const Report& a) {
         // The frame stays valid as a whole, so only a comparison of byte 6 with the command sent
         // can reveal this fault.
         EXPECT_TRUE(AnswerChecks(a));
         EXPECT_NE(a[6], 0x02);
       }},
      {"status 0x85",
       [](const Report& a) {
         EXPECT_TRUE(AnswerChecks(a));
         EXPECT_EQ(a[7], 0x85);
       }},
      {"oversize", [](const Report& a) { EXPECT_GT(a[4], 58); }},
      {"flip 7 0x81",
       [](const Report& a) {
         EXPECT_EQ(a[7], 0x81) << "the status byte 0 xored, nothing repaired";
         EXPECT_FALSE(AnswerChecks(a));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // rfind with position 0 matches only at the start, which makes this a prefix test.
    ASSERT_EQ(sim.Control(std::string("fault ") + c.fault).rfind("ok", 0), 0u);
    auto answer = hid.Exchange(0x02, {0x01, 0x00});
    ASSERT_TRUE(answer);
    c.check(*answer);
    // A second, clean answer shows that the fault was used up by the first.
    answer = hid.Exchange(0x02, {0x01, 0x00});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(AnswerChecks(*answer));
    EXPECT_EQ((*answer)[7], 0x00);
  }
}

TEST_F(SimFrames, AFaultAfterNAnswersSpoilsOnlyThatOne) {
  ASSERT_EQ(sim.Control("fault after 2 echo"), "ok after 2 echo");
  EXPECT_NE(sim.Control("status").find("fault=after:2:echo"), std::string::npos);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto answer = hid.Exchange(0x02, {0x01, 0x00});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(AnswerChecks(*answer));
    // "after 2" lets answers 0 and 1 through, spoils answer 2, and answer 3 is right again.
    EXPECT_EQ((*answer)[6] == 0x02, i != 2);
  }
  EXPECT_NE(sim.Control("status").find("fault=none"), std::string::npos);
  // Refused are a missing, nested or empty fault, a count that is no number or too large, and a
  // flip whose position is out of range or whose mask is zero or missing.
  for (const char* refused : {"fault after 1 none", "fault after 1", "fault after x drop",
                              "fault after 1 after 1 drop", "fault after 1001 drop",
                              "fault flip 65 1", "fault flip 3 0", "fault flip 3"}) {
    EXPECT_EQ(sim.Control(refused).rfind("error", 0), 0u) << refused;
  }
}

TEST_F(SimFrames, NotificationFirstLateAndDroppedAnswers) {
  for (const char* kind : {"inserted", "removed"}) {
    sim.Control(std::string("fault ") + kind);
    ASSERT_TRUE(hid.Send(RequestFrame(0x02, {0x01, 0x00})));
    const auto first = hid.Receive();
    ASSERT_TRUE(first);
    // The notification comes ahead of the answer, so a client must look at byte 1 before taking a
    // report as its answer.
    EXPECT_EQ((*first)[1], kind[0] == 'i' ? 0xC7 : 0xC8);
    const auto answer = hid.Receive();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(AnswerChecks(*answer));
  }

  sim.Control("fault drop");
  ASSERT_TRUE(hid.Send(RequestFrame(0x02, {0x01, 0x00})));
  EXPECT_FALSE(hid.Receive(300));
  // The next request is answered normally, so the drop cost one answer and not the connection.
  EXPECT_TRUE(hid.Exchange(0x02, {0x01, 0x00}));

  sim.Control("fault late 400");
  // Taken before the send, so that the measured span includes the simulator's whole delay.
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(hid.Send(RequestFrame(0x01, {})));
  const auto late = hid.Receive(5000);
  ASSERT_TRUE(late);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(400));
  EXPECT_EQ((*late)[6], 0x01);
}

TEST_F(SimFrames, UnplugClosesHandlesAndReplugServesAgain) {
  HidConnection second(sim.HidPath());
  ASSERT_TRUE(second.IsOpen());
  EXPECT_EQ(sim.Control("reader unplug"), "ok unplugged");
  EXPECT_FALSE(std::filesystem::exists(sim.HidPath()));
  EXPECT_FALSE(hid.Receive(1000));  // the connection has been closed
  EXPECT_FALSE(HidConnection(sim.HidPath()).IsOpen());

  EXPECT_EQ(sim.Control("reader plug"), "ok plugged");
  // The old handles stay closed after a replug; only a new connection reaches the reader.
  HidConnection again(sim.HidPath());
  ASSERT_TRUE(again.IsOpen());
  const auto answer = again.Exchange(0x01);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[7], 0x00);
}

TEST_F(SimFrames, CardMovesAreAnnouncedToEveryHandle) {
  HidConnection second(sim.HidPath());
  // Connecting does not mean that the simulator has registered the handle yet. Without this wait
  // the first move could be announced before the second connection counts.
  ASSERT_TRUE(WaitFor([&] {
    return sim.Control("status").find("connections=2") != std::string::npos;
  }));
  // Each card is removed before it is put back, because only a real change of state is announced.
  const std::pair<const char*, std::uint8_t> moves[] = {
      {"m1 remove", 0xC8}, {"m1 present", 0xC7}, {"cpu remove", 0xC8}, {"cpu present", 0xC7}};
  for (const auto& [command, kind] : moves) {
    SCOPED_TRACE(command);
    ASSERT_EQ(sim.Control(command).rfind("ok", 0), 0u);
    for (HidConnection* connection : {&hid, &second}) {
      const auto report = connection->Receive();
      ASSERT_TRUE(report);
      EXPECT_EQ((*report)[1], kind);
    }
  }
  sim.Control("m1 present");  // already there: nothing to announce
  EXPECT_FALSE(hid.Receive(200));
}

// stoul stops at the first character that is no digit, so whatever follows the number in the
// status line does no harm.
unsigned long Lost(SimProcess& sim) {
  const std::string status = sim.Control("status");
  return std::stoul(status.substr(status.find("lost=") + 5));
}

TEST_F(SimFrames, LostCountsOnlyReportsOnConnectionsThatRead) {
  // As a library does: requests on a connection of their own, which never reads.
  HidConnection writer(sim.HidPath());
  ASSERT_TRUE(WaitFor([&] {
    return sim.Control("status").find("connections=2") != std::string::npos;
  }));
  // More reports than a connection's queue holds (a few hundred).
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(writer.Send(RequestFrame(0x02, {0x01, 0x00})));
    // The answer to the writer's request is read here, on the other connection. Reading after
    // every send keeps this queue short while the writer's own fills up.
    const auto answer = hid.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[6], 0x02);
  }
  EXPECT_EQ(Lost(sim), 0u) << "the write connection's full queue was counted";

  // The reading connection stops reading: what it misses is lost.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(writer.Send(RequestFrame(0x02, {0x01, 0x00})));
  EXPECT_TRUE(WaitFor([&] { return Lost(sim) > 0; }, std::chrono::seconds(5)));
}

TEST(SimProcessLife, SecondProductAndCleanShutdown) {
  SimProcess sim({"--product", "5689"});
  EXPECT_TRUE(std::filesystem::exists(sim.HidPath("5689")));
  EXPECT_FALSE(std::filesystem::exists(sim.HidPath("5678")));
  HidConnection hid(sim.HidPath("5689"));
  const auto answer = hid.Exchange(0x01);
  ASSERT_TRUE(answer);
  EXPECT_EQ(AnswerData(*answer)[2] | AnswerData(*answer)[3] << 8, 0x5689);
  // A clean stop returns 0 and also removes the device path and the control socket from the bus
  // directory.
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(sim.HidPath("5689")));
  EXPECT_FALSE(std::filesystem::exists(sim.Bus() + "/control"));
}

TEST(SimProcessLife, NoReaderUntilPlugged) {
  SimProcess sim({"--no-reader"});
  EXPECT_FALSE(std::filesystem::exists(sim.HidPath()));
  // The control socket works without a reader, which is what allows plugging one in later.
  EXPECT_EQ(sim.Control("reader plug"), "ok plugged");
  EXPECT_TRUE(std::filesystem::exists(sim.HidPath()));
}

}  // namespace
