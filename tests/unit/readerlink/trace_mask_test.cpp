// The traffic trace never shows a key: the key fields of the M1 key commands read 00,
// every other byte as sent.
#include <gtest/gtest.h>

#include "readerlink/frame.h"
#include "readerlink/trace_mask.h"

namespace {

platform::Report Request(std::uint8_t command, std::vector<std::uint8_t> payload) {
  platform::Report report{};
  readerlink::BuildRequestFrame(report, command, payload.data(), payload.size());
  return report;
}

TEST(TraceMask, KeyFieldsReadZeroEverythingElseAsSent) {
  const std::vector<std::uint8_t> auth = {0, 1, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
  struct Case {
    std::uint8_t command;
    std::vector<std::uint8_t> payload, shown;
  } cases[] = {
      // Type, sector, key; the checksum after them (kept from `sent`) stays.
      {0x0A, {0, 1, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}, {0, 1, 0, 0, 0, 0, 0, 0}},
      {0x08, {1, 15, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}, {1, 15, 0, 0, 0, 0, 0, 0}},
      {0x12,
       {3, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xFF, 0x07, 0x80, 0x69, 0x00, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6},
       {3, 0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0x00, 0, 0, 0, 0, 0, 0}},
      // Not a key command: the same bytes.
      {0x0B, {4}, {4}},
      {0x0C, {4, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}, {4, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command));
    const platform::Report sent = Request(c.command, c.payload);
    const platform::Report shown = readerlink::MaskKeysForTrace(sent);
    platform::Report expected = sent;
    std::copy(c.shown.begin(), c.shown.end(), expected.begin() + 7);
    EXPECT_EQ(shown, expected);
  }
  // A report that is no request frame is shown as it is.
  platform::Report other = Request(0x0A, auth);
  other[1] = 0x00;
  EXPECT_EQ(readerlink::MaskKeysForTrace(other), other);
}

}  // namespace
