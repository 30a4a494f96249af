// The card operations over the real frame engine and the in-process HID bus: the frames
// as they leave in reports, and a chained APDU answered in pieces.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_hid.h"
#include "link_fixture.h"
#include "readerlink/apdu_commands.h"
#include "readerlink/m1_commands.h"

namespace readercommands_test {
namespace {

using fakehid::Answer;
using fakehid::Report;
using readerlink_test::Bytes;
using readerlink_test::LinkTest;

Bytes Head(const Report& report, std::size_t count) {
  return Bytes(report.begin(), report.begin() + static_cast<long>(count));
}
bool ZeroFrom(const Report& report, std::size_t from) {
  return std::all_of(report.begin() + static_cast<long>(from), report.end(),
                     [](std::uint8_t b) { return b == 0; });
}

TEST_F(LinkTest, HaltGoesAsAFrameWithoutPayload) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(readerlink::M1_Halt(engine), 0);
  const std::vector<Report> written = hid.Written(reader);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(Head(written[0], 8), (Bytes{0x00, 0xA2, 0x13, 0xB4, 0x01, 0xFE, 0x11, 0x11}));
  EXPECT_TRUE(ZeroFrom(written[0], 8));
}

TEST_F(LinkTest, ChainedPsamApduOverTheEngine) {
  // Pieces are acknowledged; the last one opens an answer in two pieces.
  hid.SetResponder(reader, [](const Report& request) {
    const std::uint8_t command = fakehid::CommandOf(request);
    if (command == 0x32) return std::vector<Report>{Answer(0x32, 0, {0x03, 0x90, 0x00})};
    const std::uint8_t flag = request[7];
    return std::vector<Report>{
        Answer(command, 0, flag == 3 ? Bytes{0x01, 0xAA, 0xBB} : Bytes{})};
  });
  ASSERT_EQ(Open(), 0);
  const Bytes apdu(48, 0x5A);
  std::uint8_t length = 0;
  std::uint8_t answer[256] = {};
  ASSERT_EQ(readerlink::PSAM_SendData(engine, 48, apdu.data(), &length, answer), 0);
  EXPECT_EQ(Bytes(answer, answer + length), (Bytes{0xAA, 0xBB, 0x90, 0x00}));

  const std::vector<Report> written = hid.Written(reader);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(Head(written[0], 8), (Bytes{0x00, 0xA2, 0x13, 0xB4, 50, 0xCD, 0x31, 0x01}));
  EXPECT_EQ(Head(written[1], 9), (Bytes{0x00, 0xA2, 0x13, 0xB4, 0x02, 0xFD, 0x31, 0x03, 0x34}));
  EXPECT_EQ(Head(written[2], 8), (Bytes{0x00, 0xA2, 0x13, 0xB4, 0x01, 0xFE, 0x32, 0x32}));
}

}  // namespace
}  // namespace readercommands_test
