// The traffic trace never shows a key or a PIN: the command operations name the bytes,
// the channel masks them (and the checksum, which would give their sum). Linux only:
// the trace goes to standard error there once CARDSTATION_DEBUG is set, which this
// program does before anything reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "link_fixture.h"
#include "readerlink/apdu_commands.h"
#include "readerlink/m1_commands.h"

namespace readerlink_test {
namespace {

const bool kDebugOn = [] { return setenv("CARDSTATION_DEBUG", "1", 1) == 0; }();

const std::uint8_t kKeyA[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
const std::uint8_t kKeyB[6] = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F};

// The "hid out" lines of a stretch of traffic.
std::vector<std::string> OutLines(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("hid out", 0) == 0) lines.push_back(line);
  }
  return lines;
}

class TraceMaskTest : public LinkTest {
 protected:
  // The request lines written while `run` goes.
  template <typename Run>
  std::vector<std::string> Trace(Run run) {
    testing::internal::CaptureStderr();
    run();
    return OutLines(testing::internal::GetCapturedStderr());
  }
};

TEST_F(TraceMaskTest, KeysOfTheM1CommandsAreMasked) {
  ASSERT_TRUE(kDebugOn);
  ASSERT_EQ(Open(), 0);
  const auto lines = Trace([&] {
    EXPECT_EQ(readerlink::M1_LoadKey(engine, 0, 1, kKeyA), 0);
    EXPECT_EQ(readerlink::M1_DirectAuthKey(engine, 1, 2, kKeyB), 0);
    EXPECT_EQ(readerlink::M1_ChangeCB(engine, 2, kKeyA, 0xFF, 0x07, 0x80, 0x69, 0, kKeyB), 0);
    EXPECT_EQ(readerlink::M1_ReadCard(engine, 4, std::vector<std::uint8_t>(16).data()), 0);
  });
  ASSERT_EQ(lines.size(), 4u);
  const std::string masked6 = "** ** ** ** ** **";
  EXPECT_EQ(lines[0].rfind("hid out 00 a2 13 b4 09 f6 08 00 01 " + masked6 + " ** 00 ", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[1].find("0a 01 02 " + masked6 + " ** 00"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("12 02 " + masked6 + " ff 07 80 69 00 " + masked6 + " ** 00"),
            std::string::npos)
      << lines[2];
  // Nothing secret in a read: nothing masked.
  EXPECT_EQ(lines[3].substr(0, 34), "hid out 00 a2 13 b4 02 fd 0b 04 0f");
  for (const std::string& line : lines) {
    for (const char* key : {"a1 b2 c3", "1a 2b 3c"}) EXPECT_EQ(line.find(key), std::string::npos) << line;
  }
}

// A trailer written as a plain block carries both keys too: masked, the access bytes not.
TEST_F(TraceMaskTest, KeysOfATrailerWrittenAsABlockAreMasked) {
  ASSERT_TRUE(kDebugOn);
  ASSERT_EQ(Open(), 0);
  std::uint8_t trailer[16] = {};
  std::copy(kKeyA, kKeyA + 6, trailer);
  const std::uint8_t access[4] = {0xFF, 0x07, 0x80, 0x69};
  std::copy(access, access + 4, trailer + 6);
  std::copy(kKeyB, kKeyB + 6, trailer + 10);
  const std::uint32_t blocks[] = {3, 63, 255, 4, 62};  // trailers, then data blocks
  const auto lines = Trace([&] {
    for (const std::uint32_t block : blocks) {
      EXPECT_EQ(readerlink::M1_WriteCard(engine, block, trailer), 0) << block;
    }
  });
  ASSERT_EQ(lines.size(), std::size(blocks));
  const std::string masked6 = "** ** ** ** ** **";
  for (std::size_t i = 0; i < 3; ++i) {
    char head[8];
    std::snprintf(head, sizeof head, "0c %02x ", static_cast<unsigned>(blocks[i]));
    EXPECT_NE(lines[i].find(head + masked6 + " ff 07 80 69 " + masked6 + " ** 00"),
              std::string::npos)
        << lines[i];
    for (const char* key : {"a1 b2 c3", "1a 2b 3c"}) {
      EXPECT_EQ(lines[i].find(key), std::string::npos) << lines[i];
    }
  }
  // A data block's bytes are no key: shown as they are.
  for (std::size_t i = 3; i < std::size(blocks); ++i) {
    EXPECT_NE(lines[i].find("a1 b2 c3 d4 e5 f6 ff 07 80 69 1a 2b"), std::string::npos)
        << lines[i];
  }
}

TEST_F(TraceMaskTest, APinInAVerifyApduIsMaskedInEveryPiece) {
  ASSERT_TRUE(kDebugOn);
  hid.SetResponder(reader, [](const fakehid::Report& request) {
    return std::vector<fakehid::Report>{fakehid::Answer(fakehid::CommandOf(request), 0, {4, 0x90, 0x00, 0})};
  });
  ASSERT_EQ(Open(), 0);
  std::uint8_t length = 0;
  std::uint8_t answer[256];
  const std::vector<std::uint8_t> verify = {0x00, 0x20, 0x00, 0x00, 0x02, 0x90, 0x71};
  std::vector<std::uint8_t> longVerify = {0x00, 0x20, 0x00, 0x01, 55};
  longVerify.resize(60, 0x77);
  const std::vector<std::uint8_t> select = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x90, 0x71};
  const auto lines = Trace([&] {
    EXPECT_EQ(readerlink::PSAM_SendData(engine, 7, verify.data(), &length, answer), 0);
    EXPECT_EQ(readerlink::RF_SC_SendData(engine, 60, longVerify.data(), &length, answer), 0);
    EXPECT_EQ(readerlink::PSAM_SendReshapedData(engine, 7, verify.data(), &length, answer), 0);
    EXPECT_EQ(readerlink::PSAM_SendData(engine, 7, select.data(), &length, answer), 0);
  });
  ASSERT_EQ(lines.size(), 5u);  // the long one goes in two pieces
  EXPECT_NE(lines[0].find("31 04 00 20 00 00 02 ** ** ** 00"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("34 01 00 20 00 01 37 ** **"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("34 03 ** ** ** ** ** ** ** ** ** ** ** ** ** 00"), std::string::npos)
      << lines[2];
  EXPECT_NE(lines[3].find("31 04 00 20 00 00 02 ** ** ** ** 00"), std::string::npos) << lines[3];
  // Other APDUs stay readable.
  EXPECT_NE(lines[4].find("31 04 00 a4 00 00 02 90 71"), std::string::npos) << lines[4];
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].find("90 71"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("77"), std::string::npos) << lines[i];
  }
}

TEST(TraceSetting, OnlyAValueOtherThanEmptyOrZeroTurnsTheTraceOn) {
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
  for (const auto& [value, on] : cases) {
    EXPECT_EQ(platform::TraceSettingOn(value), on) << (value ? value : "(not set)");
  }
}

}  // namespace
}  // namespace readerlink_test
