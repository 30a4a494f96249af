// The reader's own commands: payloads, what is copied back, and what is left alone.
#include "readerlink/device_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "readerlink/result_codes.h"
#include "scripted_exchanger.h"

namespace readerlink_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace code = readerlink::code;

TEST(DeviceCommands, SixteenBitValuesGoOutLowByteFirst) {
  struct Case {
    // Selects LED_Control (command 0x22) when true and Beeps (command 0x02) when false.
    bool led;
    int value;
    std::uint8_t command;
    Bytes payload;
  };
  // The value is cut to 16 bits and split: 0x12345 leaves 0x2345, sent as 45 23, and -1 becomes
  // 0xFFFF, sent as FF FF.
  const Case cases[] = {
      {false, 50, 0x02, {0x32, 0x00}},
      {false, 0x12345, 0x02, {0x45, 0x23}},  // only the low 16 bits
      {true, 1, 0x22, {0x01, 0x00}},
      {true, -1, 0x22, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ScriptedExchanger link;
    EXPECT_EQ(c.led ? readerlink::LED_Control(link, c.value) : readerlink::Beeps(link, c.value), 0);
    ASSERT_EQ(link.requests.size(), 1u);
    EXPECT_EQ(link.requests[0].command, c.command);
    EXPECT_EQ(link.requests[0].payload, c.payload);
  }
}

// ReadStatus fills a record of exactly 30 bytes: short answers are padded with zeros, long ones
// are cut, and a failure leaves the caller's record as it was.
TEST(DeviceCommands, StatusRecordIsWrittenOnlyOnSuccessAndZeroPastTheAnswer) {
  std::array<std::uint8_t, 30> record;
  Bytes longAnswer(40);
  // Values 1 to 40 differ at each position, so a shifted copy would show.
  for (std::size_t i = 0; i < longAnswer.size(); ++i) longAnswer[i] = static_cast<std::uint8_t>(i + 1);

  ScriptedExchanger link;
  // One answer for each of the four ReadStatus calls below, used in this order.
  link.Script({0, {1, 2, 3}});
  link.Script({0, longAnswer});
  link.Script({0x05, {}});
  link.Script({code::kTimeout, {}});

  // A filler that is neither zero nor part of an answer tells a byte written as zero from one
  // never touched.
  record.fill(0xEE);
  ASSERT_EQ(readerlink::ReadStatus(link, record.data()), 0);
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 3), (Bytes{1, 2, 3}));
  EXPECT_TRUE(std::all_of(record.begin() + 3, record.end(), [](std::uint8_t b) { return b == 0; }));

  // The record is not refilled: it still holds 1, 2, 3 and 27 zeros, all of which the 40-byte
  // answer must replace. Its last ten bytes, 31 to 40, are dropped.
  ASSERT_EQ(readerlink::ReadStatus(link, record.data()), 0);
  EXPECT_EQ(Bytes(record.begin(), record.end()), Bytes(longAnswer.begin(), longAnswer.begin() + 30));

  // One fill serves both failures, since a write by either call would disturb it.
  record.fill(0xEE);
  EXPECT_EQ(readerlink::ReadStatus(link, record.data()), 0x05);
  EXPECT_EQ(readerlink::ReadStatus(link, record.data()), code::kTimeout);
  EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0xEE; }));
  ASSERT_EQ(link.requests.size(), 4u);
  EXPECT_EQ(link.requests[0].command, 0x01);
  EXPECT_TRUE(link.requests[0].payload.empty());
}

TEST(DeviceCommands, FirmwareVersionIsTheTextFromByteEight) {
  // Builds a 30-byte record: eight filler bytes that must not appear in the text, then the text,
  // then zeros.
  auto status = [](const std::string& text) {
    Bytes data(8, 0x77);
    data.insert(data.end(), text.begin(), text.end());
    data.resize(30, 0);
    return data;
  };
  Bytes unterminated = status("");
  // The 22 letters A to V take up bytes 8 to 29 with no zero among them, so the end of the text
  // has to come from the size of the record.
  for (std::size_t i = 8; i < 30; ++i) unterminated[i] = static_cast<std::uint8_t>('A' + (i - 8));
  unterminated.push_back('!');  // a 31st byte is not part of the record

  ScriptedExchanger link;
  link.Script({0, status("V2.6")});
  link.Script({0, unterminated});
  link.Script({0, Bytes(8, 0x77)});  // the answer ends before the text: empty text
  link.Script({0x05, {}});

  // The longest text needs 22 characters and a terminator, 23 bytes; the other nine are there to
  // show a write past the end.
  char text[32];
  std::memset(text, 0x7E, sizeof text);
  ASSERT_EQ(readerlink::getFirmwareVersion(link, text), 0);
  EXPECT_STREQ(text, "V2.6");
  ASSERT_EQ(readerlink::getFirmwareVersion(link, text), 0);
  EXPECT_EQ(std::string(text), "ABCDEFGHIJKLMNOPQRSTUV");
  EXPECT_EQ(text[23], 0x7E);  // nothing past the terminator
  // The buffer still holds the 22 letters, so an empty text here means that the terminator really
  // was written.
  ASSERT_EQ(readerlink::getFirmwareVersion(link, text), 0);
  EXPECT_STREQ(text, "");

  std::memset(text, 0x7E, sizeof text);
  EXPECT_EQ(readerlink::getFirmwareVersion(link, text), 0x05);
  EXPECT_TRUE(std::all_of(std::begin(text), std::end(text), [](char c) { return c == 0x7E; }));
}

TEST(DeviceCommands, FirmwareBlockCarriesItsLengthAndRefusesWhatCannotFit) {
  ScriptedExchanger link;
  Bytes block(54);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  // 54 is the largest block: with the three bytes in front of it the payload is 57 bytes, the most
  // that one report carries. Of the first argument only the low byte goes out, so 0x1A7 is sent as
  // 0xA7.
  ASSERT_EQ(readerlink::TY_UpdateFW(link, 0x1A7, 54, block.data()), 0);
  ASSERT_EQ(link.requests.size(), 1u);
  EXPECT_EQ(link.requests[0].command, 0xB5);
  // Starts as zeros, and the third byte stays 0.
  Bytes expected(3 + block.size());
  expected[0] = 0xA7;
  expected[1] = 54;
  std::copy(block.begin(), block.end(), expected.begin() + 3);
  EXPECT_EQ(link.requests[0].payload, expected);

  // A null block is accepted when its size is 0, and the three leading bytes are sent alone.
  ASSERT_EQ(readerlink::TY_UpdateFW(link, 3, 0, nullptr), 0);
  EXPECT_EQ(link.requests[1].payload, (Bytes{3, 0, 0}));

  Bytes tooLong(55, 1);
  EXPECT_EQ(readerlink::TY_UpdateFW(link, 1, 55, tooLong.data()), code::kUpdateFwFailure);
  EXPECT_EQ(readerlink::TY_UpdateFW(link, 1, 0x10000 + 55, tooLong.data()), code::kUpdateFwFailure);
  // With a size above 0 the same null pointer is refused.
  EXPECT_EQ(readerlink::TY_UpdateFW(link, 1, 4, nullptr), code::kUpdateFwFailure);
  EXPECT_EQ(link.requests.size(), 2u);  // none of these was sent
}

TEST(DeviceCommands, PowerOffCommands) {
  ScriptedExchanger link;
  // Goes out as a single byte, so 0x101 is sent as 0x01.
  EXPECT_EQ(readerlink::PSAM_Poweroff(link, 0x101), 0);
  EXPECT_EQ(readerlink::RF_Poweroff(link), 0);
  ASSERT_EQ(link.requests.size(), 2u);
  EXPECT_EQ(link.requests[0].command, 0x36);
  EXPECT_EQ(link.requests[0].payload, Bytes{0x01});
  EXPECT_EQ(link.requests[1].command, 0x37);
  EXPECT_TRUE(link.requests[1].payload.empty());
}

// When the exchange underneath fails from inside, each operation turns that into a fixed code: 49
// for the two status readers, 50 for beep and LED, 125 for the firmware block, 126 for the two
// power-offs.
TEST(DeviceCommands, AFailureInsideGivesTheOperationsOwnCode) {
  using Op = std::function<readerlink::ResultCode(readerlink::Exchanger&)>;
  std::uint8_t record[30];
  // Exactly the 22 characters and terminator that getFirmwareVersion can write at most.
  char text[23];
  const std::uint8_t block[1] = {0};
  const std::pair<Op, readerlink::ResultCode> cases[] = {
      {[&](readerlink::Exchanger& l) { return readerlink::ReadStatus(l, record); }, 49},
      {[&](readerlink::Exchanger& l) { return readerlink::getFirmwareVersion(l, text); }, 49},
      {[](readerlink::Exchanger& l) { return readerlink::Beeps(l, 1); }, 50},
      {[](readerlink::Exchanger& l) { return readerlink::LED_Control(l, 1); }, 50},
      {[&](readerlink::Exchanger& l) { return readerlink::TY_UpdateFW(l, 0, 1, block); }, 125},
      {[](readerlink::Exchanger& l) { return readerlink::PSAM_Poweroff(l, 1); }, 126},
      {[](readerlink::Exchanger& l) { return readerlink::RF_Poweroff(l); }, 126},
  };
  for (const auto& [op, expected] : cases) {
    ScriptedExchanger link;
    // The scripted result is 0, so the expected code cannot come from the answer; the operation
    // has to supply it.
    link.Script({0, {}, true});
    EXPECT_EQ(op(link), expected);
  }
  ScriptedExchanger link;
  // A null output pointer gives the same code as an inner failure, and is noticed before a request
  // goes out.
  EXPECT_EQ(readerlink::ReadStatus(link, nullptr), 49);
  EXPECT_EQ(readerlink::getFirmwareVersion(link, nullptr), 49);
  EXPECT_TRUE(link.requests.empty());
}

}  // namespace
}  // namespace readerlink_test
