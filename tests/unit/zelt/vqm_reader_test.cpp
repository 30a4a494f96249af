/*
 * Runs the reader class against a scripted link, checking both the requests it puts out and what
 * it makes of the answers. A test queues its answers with Then or ThenFail in the order the calls
 * will use them up, builds a reader on that link, makes the call and then looks at the recorded
 * requests and the caller's outputs. Outputs that a failed call must leave alone are filled with a
 * marker value first. Blocks carry a two-byte prologue on the caller's side that is absent on the
 * link, and long transfers travel in pieces led by a flag byte.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "cardlib/zelt/standin/vqm_reader.h"
#include "cardlib/zelt/vqm_api.h"
#include "readerlink/result_codes.h"
#include "scripted_link.h"

namespace {

using readercommands_test::Bytes;
using readercommands_test::Concat;
using readercommands_test::Counting;
using readercommands_test::ScriptedLink;
using zelt_standin::VqmReader;
namespace code = readerlink::code;

// Each simple call: the one reader command it sends.
struct SimpleCall {
  const char* name;
  std::function<std::uint16_t(VqmReader&)> call;
  std::uint8_t command;
  Bytes payload;
};

TEST(VqmReader, SimpleCallsSendOneReaderCommand) {
  std::uint32_t out = 0;
  // Arguments are not simply passed through: Led(7) goes out as 01 00, so a nonzero value counts
  // as on, and Beeper(1) goes out as FF FF. The two card rows capture out by reference because
  // they need somewhere to put their answer.
  const SimpleCall calls[] = {
      {"LED on", [](VqmReader& r) { return r.Led(7); }, 0x22, {0x01, 0x00}},
      {"LED off", [](VqmReader& r) { return r.Led(0); }, 0x22, {0x00, 0x00}},
      {"beeper on", [](VqmReader& r) { return r.Beeper(1); }, 0x02, {0xFF, 0xFF}},
      {"beeper off", [](VqmReader& r) { return r.Beeper(0); }, 0x02, {0x00, 0x00}},
      {"field reset", [](VqmReader& r) { return r.FieldReset(100); }, 0x07, {100}},
      {"card request", [&](VqmReader& r) { return r.CardRequest(0, &out); }, 0x03, {0x00}},
      {"card serial", [&](VqmReader& r) { return r.CardSerial(0, &out); }, 0x04, {0x00}},
      {"PSAM slot", [](VqmReader& r) { return r.PsamSlot(1); }, 0x30, {0x01}},
  };
  for (const SimpleCall& c : calls) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    // One answer has to suit the whole table, so it is four bytes long, the width of the card
    // serial that ScanCard reads further down.
    link.Then({0x04, 0x00, 0x00, 0x00});
    VqmReader reader(link);
    EXPECT_EQ(c.call(reader), 0);
    // This has to stop the test on a wrong count, since the next two lines index the first
    // request.
    ASSERT_EQ(link.requests.size(), 1u);
    EXPECT_EQ(link.requests[0].command, c.command);
    EXPECT_EQ(link.requests[0].payload, c.payload);
  }
}

TEST(VqmReader, CardRequestWidensTheAnswerByteAndKeepsItOnFailure) {
  ScriptedLink link;
  link.Then({0x04, 0x00});
  link.ThenFail(0x01);
  VqmReader reader(link);
  // With the marker in four bytes, a call that stored just the low byte would leave 0xAAAAAA04 and
  // fail the comparison with 0x04.
  std::uint32_t answer = 0xAAAAAAAA;
  EXPECT_EQ(reader.CardRequest(0, &answer), 0);
  EXPECT_EQ(answer, 0x04u);
  // The marker goes back in so that an untouched output can be told from the 0x04 left by the
  // first call.
  answer = 0xAAAAAAAA;
  EXPECT_EQ(reader.CardRequest(0, &answer), 0x01);
  EXPECT_EQ(answer, 0xAAAAAAAAu);
}

TEST(VqmReader, BlockLosesItsPrologueOnTheWayOutAndRegainsItOnTheAnswer) {
  ScriptedLink link;
  // Whole answer piece: flag 4, eight bytes, 90 00, one trailing byte.
  link.Then(Concat({{0x04}, Counting(8, 0x11), {0x90, 0x00, 0x5A}}));
  VqmReader reader(link);
  // 0A 01 is the prologue and 00 84 00 00 08 the command. The request replaces the two prologue
  // bytes with the single flag 04, giving six payload bytes for seven block bytes.
  const Bytes block = {0x0A, 0x01, 0x00, 0x84, 0x00, 0x00, 0x08};
  std::array<std::uint8_t, VQM_BLOCK_ANSWER_ROOM> answer{};
  std::uint16_t length = 0;
  ASSERT_EQ(reader.CpuBlock(block.data(), static_cast<int>(block.size()), answer.data(), &length),
            0);
  ASSERT_EQ(link.requests.size(), 1u);
  EXPECT_EQ(link.requests[0].command, 0x34);
  EXPECT_EQ(link.requests[0].payload, (Bytes{0x04, 0x00, 0x84, 0x00, 0x00, 0x08}));
  // The answer is 2 + 8 + 2 = 12 bytes: the prologue put back, the data and the status word. The
  // flag 04 in front and the 5A at the end are both gone.
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + length),
            Concat({{0x0A, 0x01}, Counting(8, 0x11), {0x90, 0x00}}));
}

TEST(VqmReader, LongestResponseFitsTheBlockAnswerRoom) {
  ScriptedLink link;
  // 255 response bytes in six pieces: 5 x 50 with "more follows", then 5 with "last".
  for (int i = 0; i < 5; ++i) link.Then(Concat({{0x01}, Counting(50, static_cast<std::uint8_t>(50 * i))}));
  link.Then(Concat({{0x03}, Counting(5, 250)}));
  VqmReader reader(link);
  // The pieces count on from one another (0, 50, 100, 150, 200, then 250), so a lost, repeated or
  // swapped piece breaks the run 0 to 254. Unlike the flag 04 answer, these pieces have no
  // trailing byte to drop.
  const Bytes block = {0x0A, 0x01, 0x00, 0xB0, 0x00, 0x00, 0x00};
  std::array<std::uint8_t, VQM_BLOCK_ANSWER_ROOM> answer{};
  std::uint16_t length = 0;
  ASSERT_EQ(reader.CpuBlock(block.data(), static_cast<int>(block.size()), answer.data(), &length),
            0);
  // 255 response bytes plus the two prologue bytes. The value does not fit in eight bits, which is
  // why the length is a 16-bit output.
  EXPECT_EQ(length, 257);
  EXPECT_EQ(Bytes(answer.begin() + 2, answer.begin() + length), Counting(255));
}

TEST(VqmReader, UnusableBlocksAreRefusedBeforeAnythingIsSent) {
  std::array<std::uint8_t, VQM_BLOCK_ANSWER_ROOM> answer{};
  std::uint16_t length = 0x7777;
  // Two prologue bytes leave three for the command, one short of a four-byte header.
  const Bytes shortBlock = {0x0A, 0x01, 0x00, 0x84, 0x00};
  // The limit applies to the command without its prologue: 258 - 2 = 256, one byte over.
  const Bytes longBlock(2 + 256, 0x00);
  struct Case {
    const char* name;
    const Bytes* block;
    std::uint8_t* answer;
  } cases[] = {
      {"prologue and less than a header", &shortBlock, answer.data()},
      {"command over 255 bytes", &longBlock, answer.data()},
      {"no answer buffer", &shortBlock, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No answer is queued, because a refused block must not reach the link at all.
    ScriptedLink link;
    VqmReader reader(link);
    EXPECT_EQ(reader.CpuBlock(c.block->data(), static_cast<int>(c.block->size()), c.answer, &length),
              code::kRfSendFailure);
    EXPECT_TRUE(link.requests.empty());
    EXPECT_EQ(length, 0x7777);
  }
}

TEST(VqmReader, FailedBlockExchangeLeavesTheAnswerUnwritten) {
  ScriptedLink link;
  link.ThenFail(code::kTimeout);
  VqmReader reader(link);
  const Bytes block = {0x0A, 0x01, 0x00, 0x84, 0x00, 0x00, 0x08};
  std::array<std::uint8_t, VQM_BLOCK_ANSWER_ROOM> answer{};
  // Writing the prologue before the exchange had succeeded would put 0A in the first byte, which
  // is the byte checked at the end.
  answer.fill(0xEE);
  std::uint16_t length = 0x7777;
  EXPECT_EQ(reader.CpuBlock(block.data(), static_cast<int>(block.size()), answer.data(), &length),
            code::kTimeout);
  EXPECT_EQ(length, 0x7777);
  EXPECT_EQ(answer[0], 0xEE);
}

TEST(VqmReader, PsamResetGoesToTheSlotLastSelected) {
  ScriptedLink link;
  link.Then({});                        // select slot 2
  link.Then({0x3B, 0x6C, 0x00, 0x02});  // answer to reset
  VqmReader reader(link);
  // PsamReset takes no slot, so the reader has to remember this one. It shows up as the 02 in the
  // payload of the second request.
  ASSERT_EQ(reader.PsamSlot(2), 0);
  std::array<std::uint8_t, 256> atr{};
  std::uint16_t length = 0;
  ASSERT_EQ(reader.PsamReset(&length, atr.data()), 0);
  ASSERT_EQ(link.requests.size(), 2u);
  EXPECT_EQ(link.requests[1].command, 0x2F);
  EXPECT_EQ(link.requests[1].payload, Bytes{0x02});
  EXPECT_EQ(Bytes(atr.begin(), atr.begin() + length), (Bytes{0x3B, 0x6C, 0x00, 0x02}));
}

TEST(VqmReader, PsamApduIsChainedLikeAnyPsamApdu) {
  ScriptedLink link;
  link.Then({});                                // first piece of 48
  link.Then({0x04, 0x61, 0x10, 0x00});          // last piece: answer 61 10
  VqmReader reader(link);
  // 60 bytes do not fit one piece of 48, so they go as 48 + 12. Flag 01 marks the piece with more
  // to follow and 03 the last one.
  const Bytes apdu = Counting(60);
  std::array<std::uint8_t, 256> answer{};
  std::uint16_t length = 0;
  ASSERT_EQ(reader.PsamApdu(static_cast<int>(apdu.size()), apdu.data(), &length, answer.data()),
            0);
  ASSERT_EQ(link.requests.size(), 2u);
  EXPECT_EQ(link.requests[0].payload, Concat({{0x01}, Counting(48)}));
  EXPECT_EQ(link.requests[1].payload, Concat({{0x03}, Counting(12, 48)}));
  // The answer came whole under flag 04, so its final 00 is dropped and the length is 2.
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + length), (Bytes{0x61, 0x10}));
}

TEST(VqmReader, ScanCardRequestsResolvesAndSelects) {
  ScriptedLink link;
  link.Then({0x04});
  // The serial arrives with its lowest byte first: 0A 00 00 00 is 0x0A, where the opposite order
  // would give 0x0A000000.
  link.Then({0x0A, 0x00, 0x00, 0x00});
  link.Then({0x08});
  VqmReader reader(link);
  std::uint32_t serial = 0;
  ASSERT_EQ(reader.ScanCard(0, &serial), 0);
  EXPECT_EQ(serial, 0x0Au);
  ASSERT_EQ(link.requests.size(), 3u);
  EXPECT_EQ(link.requests[2].command, 0x05);
  // The select command sends the serial back in the byte order in which it arrived.
  EXPECT_EQ(link.requests[2].payload, (Bytes{0x0A, 0x00, 0x00, 0x00}));
}

}  // namespace
