// The reader's command set: request frames byte for byte, the answer checks, the
// transfer-failure rules with the retry bound, and the area key file.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "plx_fixture.h"
#include "sorncard/keyfile/key_file_format.h"
#include "sorncard/plx/area_key_file.h"
#include "sorncard/plx/frame_crc.h"
#include "sorncard/plx/plx_operations.h"
#include "sorncard/plx/plx_status.h"

namespace {

using namespace sorncard::plx;
using plxtest::Bytes;
using plxtest::WithCheck;

const std::uint8_t kSerial[4] = {0x11, 0x22, 0x33, 0x44};
const std::uint8_t kKey[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

// Ascending bytes from `first`, so a shifted or reordered copy of the data cannot pass for the
// right one.
Bytes Seq(std::size_t count, std::uint8_t first) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An empty input gives 0xAA, and with length 0 the pointer may be null.
TEST(FrameCrc, CheckValues) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  const std::uint8_t one[] = {0x01};
  const std::uint8_t two[] = {0x32, 0x00};
  EXPECT_EQ(FrameCrc(abc, 3), 0x03);
  EXPECT_EQ(FrameCrc(one, 1), 0x9B);
  EXPECT_EQ(FrameCrc(two, 2), 0xC1);
  EXPECT_EQ(FrameCrc(nullptr, 0), 0xAA);
  // The length counts modulo 128: 129 bytes check as their first one.
  Bytes long129(129, 0x01);
  EXPECT_EQ(FrameCrc(long129.data(), 129), 0x9B);
}

// Several statuses share one result, so the raw status cannot be told from the mapped one: 22, 25
// and 27 all give 26, and both 14 and 28 give 28. A status without a mapping, such as 3 or 255,
// passes through unchanged.
TEST(PlxStatusMap, MapsTheReaderStatusesAndKeepsTheRest) {
  const std::pair<int, int> cases[] = {{1, 50},  {8, 51},  {9, 32},  {10, 53}, {11, 56},
                                       {12, 29}, {13, 27}, {14, 28}, {22, 26}, {25, 26},
                                       {27, 26}, {24, 17}, {26, 19}, {0, 0},   {23, 23},
                                       {28, 28}, {3, 3},   {255, 255}};
  for (const auto& [from, to] : cases) EXPECT_EQ(PlxStatusMap(static_cast<PlxResult>(from)), to) << from;
}

// Every operation that reaches the reader, with the frame it must send.
struct WireCase {
  const char* name;
  // Calls one operation with fixed arguments and returns its raw result, before PlxStatusMap.
  std::function<PlxResult(PlxLink&)> run;
  // The first byte is also the echo that the reader's answer must begin with, which lets the tests
  // build an answer from the frame. Commands without parameters, such as 0xF0 or 0x96, are sent as
  // that one byte with no check byte.
  Bytes frame;  // with its check byte
};

std::vector<WireCase> WireCases() {
  // Static because the returned functions write to these buffers after WireCases() has returned.
  static std::uint8_t serial[4], pair[2] = {0x07, 0x08}, out[64];
  // Restores the serial before each call. The operations that take it through this helper also
  // write the answered serial into it, so a later run could otherwise send a different frame than
  // the one listed.
  auto s = [] { std::copy(kSerial, kSerial + 4, serial); return serial; };
  const Bytes key(kKey, kKey + 6), ser(kSerial, kSerial + 4);
  const Bytes d16 = Seq(16, 0x40), d48 = Seq(48, 0x80), b17 = Seq(17, 0x20);
  return {
      {"piccrequest", [](PlxLink& l) { return piccrequest(l, out); }, {0xF0}},
      {"piccrequestex", [](PlxLink& l) { return piccrequestex(l, kSerial); },
       WithCheck(Cat({{0xE1}, ser}))},
      {"piccauthkey1", [](PlxLink& l) { return piccauthkey1(l, kSerial, 5, 1, kKey); },
       WithCheck(Cat({{0xD2}, ser, {5, 1}, key}))},
      {"piccauthkey2", [](PlxLink& l) { return piccauthkey2(l, kSerial, 5, 0); },
       WithCheck(Cat({{0xC3}, ser, {5, 0}}))},
      {"picchalt", [](PlxLink& l) { return picchalt(l); }, {0x96}},
      {"piccread", [](PlxLink& l) { return piccread(l, 9, out); }, WithCheck({0xB4, 9})},
      {"piccwrite", [d16](PlxLink& l) { return piccwrite(l, 9, d16.data()); },
       WithCheck(Cat({{0xA5, 9}, d16}))},
      {"piccreadex", [s](PlxLink& l) { return piccreadex(l, 1, s(), 2, 3, kKey, out); },
       WithCheck(Cat({{0x78, 1}, ser, {2, 3}, key}))},
      {"piccwriteex", [s, d48](PlxLink& l) { return piccwriteex(l, 1, s(), 2, 3, kKey, d48.data()); },
       WithCheck(Cat({{0x69, 1}, ser, {2, 3}, key, d48}))},
      {"piccchangesinglekey",
       [s](PlxLink& l) { return piccchangesinglekey(l, 1, s(), 2, 3, kKey, kKey); },
       WithCheck(Cat({{0x3C, 1}, ser, {2, 3}, key, key}))},
      {"piccchangesinglekeyex",
       [s, b17](PlxLink& l) { return piccchangesinglekeyex(l, 16, s(), 2, 3, kKey, b17.data()); },
       WithCheck(Cat({{0xF1, 16}, ser, {2, 3}, key, b17}))},
      {"piccchangeallkey", [s](PlxLink& l) { return piccchangeallkey(l, 1, s(), pair, 4); },
       WithCheck(Cat({{0x4B, 1}, ser, {7, 8}, {4}}))},
      {"pcdwritekeytoe2", [](PlxLink& l) { return pcdwritekeytoe2(l, 1, 2, kKey); },
       WithCheck(Cat({{0x87, 1, 2}, key}))},
      {"pcdwritekeytoram", [d48](PlxLink& l) { return pcdwritekeytoram(l, 1, 2, d48.data()); },
       WithCheck(Cat({{0x5A, 1, 2}, d48}))},
      {"pcdgetcustomizedata1", [](PlxLink& l) { return pcdgetcustomizedata1(l, out); }, {0xF5}},
      {"pcdsetcustomizedata1", [](PlxLink& l) { return pcdsetcustomizedata1(l, kSerial); },
       WithCheck(Cat({{0xF6}, ser}))},
      {"lcddispfull", [](PlxLink& l) { return lcddispfull(l, "ABC"); },
       WithCheck(Cat({{0x2D, 'A', 'B', 'C'}, Bytes(27, 0x20)}))},
      {"pcdbeep", [](PlxLink& l) { return pcdbeep(l, 0x1F4); }, WithCheck({0x0F, 0xF4, 0x01})},
      {"pcdgetdevicenumber", [](PlxLink& l) { return pcdgetdevicenumber(l, out); }, {0x1E}},
  };
}

class PlxOperations : public plxtest::PlxFixture, public ::testing::Test {};

TEST_F(PlxOperations, RequestFramesAndOneCycleEach) {
  for (const WireCase& c : WireCases()) {
    SCOPED_TRACE(c.name);
    // Emptied for each command, so that the counts below belong to that command alone.
    driver.requests.clear();
    driver.blocks.clear();
    pauses.clear();
    // The shortest answer that carries a status: the echo of the command byte and status 0,
    // without data or check byte.
    driver.answers = {Bytes{c.frame[0], 0x00}};
    // Status 0 alone is a success, except for the reads, whose data it lacks.
    const bool read = std::string(c.name) == "piccread" || std::string(c.name) == "piccreadex";
    EXPECT_EQ(c.run(link), read ? 22 : 0);
    ASSERT_EQ(driver.requests.size(), 1u);
    EXPECT_EQ(driver.requests[0], c.frame);
    // Time-outs of 1000 ms each way, then write and read; closed; one 2 ms pause.
    ASSERT_EQ(driver.blocks.size(), 3u);
    // The values are 32 bits wide with the low byte first: 0xE8, 3, 0, 0 is 0x3E8, which is 1000,
    // once for each direction.
    EXPECT_EQ(Bytes(driver.blocks[0].begin(), driver.blocks[0].begin() + 16),
              (Bytes{15, 0, 0, 0, 8, 0, 0, 0, 0xE8, 3, 0, 0, 0xE8, 3, 0, 0}));
    EXPECT_TRUE(driver.openHandles.empty());
    EXPECT_EQ(pauses, std::vector<std::uint32_t>{2});
  }
}

// The pause is kept even when there is no device to open, and the driver gets no block at all from
// any of the commands.
TEST_F(PlxOperations, NoDeviceGivesTwentyThreeAfterItsPause) {
  driver.devices.clear();
  for (const WireCase& c : WireCases()) {
    SCOPED_TRACE(c.name);
    pauses.clear();
    EXPECT_EQ(c.run(link), status::kNoDevice);
    EXPECT_EQ(pauses, std::vector<std::uint32_t>{2});
  }
  EXPECT_TRUE(driver.blocks.empty());
}

TEST_F(PlxOperations, ShortTextsArePaddedAndLongOnesCut) {
  driver.answers = {Bytes{0x2D, 0}, Bytes{0x2D, 0}};
  lcddispfull(link, "");
  lcddispfull(link, "0123456789012345678901234567890123456789");
  EXPECT_EQ(driver.requests[0], WithCheck(Cat({{0x2D}, Bytes(30, 0x20)})));
  // The text field is always 30 bytes: of the 40 characters passed in, the first three runs of '0'
  // to '9' are sent and the fourth is cut.
  EXPECT_EQ(driver.requests[1], WithCheck(Cat({{0x2D}, Seq(10, '0'), Seq(10, '0'), Seq(10, '0')})));
}

// A full serial answer has seven bytes: echo, status, four serial bytes and the check byte. Rule A
// turns statuses 5 and 10 into 22, and does so before the check byte is looked at, since status 5
// with a wrong check byte gives 22 and not 28. Status 11 passes, and the serial is then delivered
// along with the non-zero result.
TEST_F(PlxOperations, SerialAnswers) {
  struct Case {
    const char* name;
    Bytes answer;
    PlxResult result;
    // Whether the caller's buffer receives the serial. This is separate from the result: the
    // six-byte answer returns 0 without writing, and status 11 returns 11 with the serial written.
    bool written;
  };
  const Case cases[] = {
      {"status only, two bytes", {0xF0, 0x08}, 8, false},
      {"short of the check byte", {0xF0, 0x00, 1, 2, 3, 4}, 0, false},
      {"accepted", WithCheck({0xF0, 0x00, 1, 2, 3, 4}), 0, true},
      {"check byte wrong", {0xF0, 0x00, 1, 2, 3, 4, 0x00}, status::kBadCheckByte, false},
      {"status 5 under rule A, check right", WithCheck({0xF0, 0x05, 1, 2, 3, 4}), 22, false},
      {"status 5 under rule A, check wrong", {0xF0, 0x05, 1, 2, 3, 4, 0x00}, 22, false},
      {"status 10 under rule A", WithCheck({0xF0, 10, 1, 2, 3, 4}), 22, false},
      {"status 11 passes rule A", WithCheck({0xF0, 11, 1, 2, 3, 4}), 11, true},
      {"wrong echo", WithCheck({0xF1, 0x00, 1, 2, 3, 4}), 22, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The nines appear in no answer, so an untouched buffer can be told from a written one.
    std::uint8_t serial[4] = {9, 9, 9, 9};
    driver.answers = {c.answer};
    EXPECT_EQ(piccrequest(link, serial), c.result);
    EXPECT_EQ(Bytes(serial, serial + 4), c.written ? Bytes({1, 2, 3, 4}) : Bytes({9, 9, 9, 9}));
  }
}

// Rule B lets status 10 through with its serial but still turns 9 into 22, whereas rule A refuses
// 10 as well. The device number has no such rule, so status 5 comes back as it is, together with
// the number.
TEST_F(PlxOperations, RuleBAndNoRule) {
  std::uint8_t serial[4] = {};
  const Bytes data(48, 0);
  driver.answers = {WithCheck({0x69, 10, 1, 2, 3, 4})};  // 10 is allowed under rule B
  EXPECT_EQ(piccwriteex(link, 0, serial, 0, 0, kKey, data.data()), 10);
  EXPECT_EQ(serial[0], 1);
  driver.answers = {WithCheck({0x69, 9, 1, 2, 3, 4})};
  EXPECT_EQ(piccwriteex(link, 0, serial, 0, 0, kKey, data.data()), 22);
  std::uint8_t number[4] = {};
  driver.answers = {WithCheck({0x1E, 5, 7, 7, 7, 7})};  // no rule on the device number
  EXPECT_EQ(pcdgetdevicenumber(link, number), 5);
  EXPECT_EQ(number[3], 7);
}

// A block counts only in an answer of 19 bytes: echo, status, 16 data bytes and a right check
// byte. At 18 bytes a non-zero status is returned as it is, but status 0 becomes 22, so that a
// caller never takes a missing block for a successful read.
TEST_F(PlxOperations, BlockAnswers) {
  const Bytes data = Seq(16, 0x30);
  struct Case {
    const char* name;
    Bytes answer;
    PlxResult result;
    bool written;
  };
  const Case cases[] = {
      {"accepted", WithCheck(Cat({{0xB4, 0}, data})), 0, true},
      {"check byte wrong", Cat({{0xB4, 0}, data, {0x00}}), status::kBadCheckByte, false},
      {"status alone", {0xB4, 12}, 12, false},
      {"eighteen bytes, status 0: no block, no success", Cat({{0xB4, 0}, data}), 22, false},
      {"eighteen bytes, status 3", Cat({{0xB4, 3}, data}), 3, false},
      {"wrong echo", WithCheck(Cat({{0xB5, 0}, data})), 22, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t out[16];
    // 0xEE lies outside the data, which runs from 0x30 to 0x3F, so a partial write would show too.
    std::fill(out, out + 16, 0xEE);
    driver.answers = {c.answer};
    EXPECT_EQ(piccread(link, 4, out), c.result);
    EXPECT_EQ(Bytes(out, out + 16), c.written ? data : Bytes(16, 0xEE));
  }
}

// The three answers are an accepted beep, a status that is refused and a wrong echo; the last two
// both come out as 22.
TEST_F(PlxOperations, BeepAnswers) {
  driver.answers = {Bytes{0x0F, 0x00}, Bytes{0x0F, 0x05}, Bytes{0x0E, 0x00}};
  EXPECT_EQ(pcdbeep(link, 50), 0);
  EXPECT_EQ(pcdbeep(link, 50), 22);
  EXPECT_EQ(pcdbeep(link, 50), 22);
}

// A whole sector answer has 56 bytes: echo, status, four serial bytes, one more byte, 48 data
// bytes and the check byte. The reader may also send the seven-byte serial form, which can deliver
// a serial but never counts as success: status 0 without the sector gives 22.
TEST_F(PlxOperations, SectorAnswers) {
  const Bytes data = Seq(48, 0x50);
  struct Case {
    const char* name;
    Bytes answer;
    PlxResult result;
    // Two flags, because the short form with status 1 fills the serial and leaves the sector
    // buffer alone.
    bool serial, data;
  };
  const Case cases[] = {
      {"whole sector", WithCheck(Cat({{0x78, 0, 1, 2, 3, 4, 0x06}, data})), 0, true, true},
      {"status 4 in a whole sector", WithCheck(Cat({{0x78, 4, 1, 2, 3, 4, 0x06}, data})), 22,
       false, false},
      {"check byte wrong", Cat({{0x78, 0, 1, 2, 3, 4, 0x06}, data, {0}}), 28, false, false},
      {"status 1 as a serial answer", WithCheck({0x78, 1, 1, 2, 3, 4}), 1, true, false},
      {"status 11, check wrong", {0x78, 11, 1, 2, 3, 4, 0}, 28, false, false},
      {"status 5 returned as it is", {0x78, 5, 1, 2, 3, 4, 0}, 5, false, false},
      {"two bytes", {0x78, 8}, 8, false, false},
      {"status 0 without the sector", WithCheck({0x78, 0, 1, 2, 3, 4}), 22, false, false},
      {"two bytes, status 0", {0x78, 0}, 22, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t serial[4] = {9, 9, 9, 9}, out[48] = {};
    driver.answers = {c.answer};
    EXPECT_EQ(piccreadex(link, 0, serial, 1, 0, kKey, out), c.result);
    EXPECT_EQ(serial[0], c.serial ? 1 : 9);
    EXPECT_EQ(Bytes(out, out + 48), c.data ? data : Bytes(48, 0));
  }
}

// These answers have nine bytes: echo, status, four serial bytes, the pair and the check byte. The
// pair is both sent and received, so the accepted call leaves 0xAB, 0xCD in it for the calls that
// follow.
TEST_F(PlxOperations, SerialAndPairAnswers) {
  std::uint8_t serial[4] = {}, pair[2] = {0x07, 0x08};
  driver.answers = {WithCheck({0x4B, 0, 1, 2, 3, 4, 0xAB, 0xCD})};
  EXPECT_EQ(piccchangeallkey(link, 0, serial, pair, 0), 0);
  EXPECT_EQ(pair[0], 0xAB);
  EXPECT_EQ(pair[1], 0xCD);
  driver.answers = {Bytes{0x4B, 0, 1, 2, 3, 4, 0x11, 0x22, 0x00}};
  EXPECT_EQ(piccchangeallkey(link, 0, serial, pair, 0), 28);
  // The wrong check byte was found before anything was copied, so the pair still holds the values
  // of the first call and not 0x11, 0x22.
  EXPECT_EQ(pair[0], 0xAB);
  driver.answers = {WithCheck({0x4B, 6, 1, 2, 3, 4, 0x11, 0x22})};
  EXPECT_EQ(piccchangeallkey(link, 0, serial, pair, 0), 22);
}

// What each kind of operation does when the transfer fails: result, pauses, resets.
TEST_F(PlxOperations, TransferFailuresWithoutRetry) {
  struct Case {
    const char* name;
    std::function<PlxResult(PlxLink&)> run;
    // The step that fails: setting the time-outs, the exchange itself, or an answer too short to
    // hold echo and status.
    enum { kTimeouts, kExchange, kShort } failure;
    PlxResult result;
    // The number of pauses differs by operation and by failure: a failed exchange gives none for
    // piccauthkey1 but one for piccwrite.
    std::size_t pauses;
  };
  static std::uint8_t out[16];
  static const std::uint8_t block[16] = {};
  const Case cases[] = {
      {"authkey1 exchange", [](PlxLink& l) { return piccauthkey1(l, kSerial, 0, 1, kKey); },
       Case::kExchange, 24, 0},
      {"authkey1 short", [](PlxLink& l) { return piccauthkey1(l, kSerial, 0, 1, kKey); },
       Case::kShort, 24, 1},
      {"authkey2 time-outs", [](PlxLink& l) { return piccauthkey2(l, kSerial, 0, 1); },
       Case::kTimeouts, 24, 0},
      {"halt exchange", [](PlxLink& l) { return picchalt(l); }, Case::kExchange, 24, 0},
      {"write exchange", [](PlxLink& l) { return piccwrite(l, 4, block); }, Case::kExchange, 24, 1},
      {"write short", [](PlxLink& l) { return piccwrite(l, 4, block); }, Case::kShort, 24, 1},
      {"read time-outs", [](PlxLink& l) { return piccread(l, 4, out); }, Case::kTimeouts, 3, 1},
      {"read exchange", [](PlxLink& l) { return piccread(l, 4, out); }, Case::kExchange, 24, 1},
      {"read short", [](PlxLink& l) { return piccread(l, 4, out); }, Case::kShort, 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pauses.clear();
    driver.resets = 0;
    // Set anew in each round, so that a time-out case does not leave the fault on for the next
    // one.
    driver.timeoutsFail = c.failure == Case::kTimeouts;
    driver.answers.clear();
    // The same lone byte serves all the short cases, though it is the echo of piccread only. The
    // result is 24 for the other commands too and not the 22 of a wrong echo, so the length is
    // judged first.
    if (c.failure == Case::kShort) driver.answers = {Bytes{0xB4}};
    EXPECT_EQ(c.run(link), c.result);
    EXPECT_EQ(pauses.size(), c.pauses);
    // None of these operations resets the device or tries again, and each way out has closed the
    // handle and given its slot back.
    EXPECT_EQ(driver.resets, 0u);
    EXPECT_TRUE(driver.openHandles.empty());
    EXPECT_EQ(table.OpenCount(), 0u);
  }
}

TEST_F(PlxOperations, RetryResetsAndTriesAgainWithoutLosingAHandle) {
  std::uint8_t serial[4] = {};
  // Two rounds fail, one without any answer and one with a single byte, and the third succeeds.
  // That makes three opens, with a reset after each of the two failures, and a pause of 2 ms per
  // round.
  driver.answers = {std::nullopt, Bytes{0xF0}, WithCheck({0xF0, 0, 1, 2, 3, 4})};
  EXPECT_EQ(piccrequest(link, serial), 0);
  EXPECT_EQ(serial[3], 4);
  EXPECT_EQ(driver.resets, 2u);
  EXPECT_EQ(driver.opens, 3u);
  EXPECT_EQ(driver.closes, 3u);  // each reopen closed the handle before it
  EXPECT_TRUE(driver.openHandles.empty());
  EXPECT_EQ(pauses, (std::vector<std::uint32_t>{2, 2, 2}));
}

TEST_F(PlxOperations, RetryStopsAtTheRoundBound) {
  // A reader that never answers.
  EXPECT_EQ(pcdbeep(link, 50), status::kTransferFailed);
  EXPECT_EQ(driver.requests.size(), kRetryRounds);
  // One reset fewer than requests, because there is none after the last round. tickStep is 0 in
  // this test, so the counter stands still and only the number of rounds can end the loop.
  EXPECT_EQ(driver.resets, kRetryRounds - 1);
  EXPECT_TRUE(driver.openHandles.empty());
  EXPECT_EQ(table.OpenCount(), 0u);
  EXPECT_EQ(PlxStatusMap(status::kTransferFailed), 17);
}

TEST_F(PlxOperations, RetryStopsAtTheTimeBound) {
  // Each reading moves the counter on by half of the allowed time, so a few readings use it up and
  // the loop ends before it reaches kRetryRounds requests.
  tickStep = kRetryTimeMs / 2;  // every reading of the counter: half the bound later
  std::uint8_t serial[4] = {};
  EXPECT_EQ(piccrequest(link, serial), status::kTransferFailed);
  EXPECT_LT(driver.requests.size(), kRetryRounds);
  EXPECT_TRUE(driver.openHandles.empty());
}

TEST_F(PlxOperations, DeviceGoneDuringRetryGivesTwentyThree) {
  // Replaces the queued answers with a function that sees each block. The device vanishes during
  // the first read, so the retry finds nothing to open and the result is 23 instead of the 24 of a
  // plain transfer failure.
  driver.driver = [this](const Bytes& block) -> std::optional<Bytes> {
    if (block[0] == 6) {
      driver.devices.clear();  // unplugged while the read was under way
      return std::nullopt;
    }
    return block;
  };
  EXPECT_EQ(pcdbeep(link, 50), status::kNoDevice);
  EXPECT_TRUE(driver.openHandles.empty());
}

TEST_F(PlxOperations, FailureInsideTheCycleClosesAndGivesTwentyTwo) {
  driver.answers = {Bytes{0xF0, 0}};
  // Stands in for an answer check that throws. The exception must not leave CommandCycle: it
  // becomes 22 with the handle closed. Only one answer is queued, so a second round would end as a
  // transfer failure instead, even though kRetry is asked for.
  const auto throwing = [](const std::uint8_t*, std::uint32_t) -> PlxResult {
    throw std::runtime_error("check failed");
  };
  EXPECT_EQ(CommandCycle(link, RequestFrame(0xF0), OnTransferFailure::kRetry, throwing), 22);
  EXPECT_TRUE(driver.openHandles.empty());
}

// A null input is refused with 22 before the device is touched, while a null output still lets the
// command run and return its status.
TEST_F(PlxOperations, MissingInputsSendNothing) {
  EXPECT_EQ(piccauthkey1(link, kSerial, 0, 0, nullptr), 22);
  EXPECT_EQ(piccwrite(link, 4, nullptr), 22);
  EXPECT_TRUE(driver.blocks.empty());
  // A missing output is simply not written.
  driver.answers = {WithCheck({0xF0, 0, 1, 2, 3, 4})};
  EXPECT_EQ(piccrequest(link, nullptr), 0);
}

// Each test gets a folder of its own, named after the test, and removes it afterwards.
class AreaKeyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("cs-keyfile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void Write(const Bytes& bytes) {
    // Binary mode keeps the bytes as they are on every platform. Opening the file also empties it,
    // so a second Write() in a test replaces the first, and the stream is closed before Read()
    // opens the file.
    std::ofstream out(dir / sorncard::keyfile::kAreaKeyFileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  PlxResult Read() { return ReadAreaKeyFileIn(dir.string() + "/", &area, key); }

  std::filesystem::path dir;
  // The 0xEE values mark outputs that were not written; a refused or missing file must leave them
  // alone.
  std::uint8_t area = 0xEE;
  std::uint8_t key[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
};

TEST_F(AreaKeyFile, WrittenFileReadsBack) {
  sorncard::keyfile::AreaKey value{7, {1, 2, 3, 4, 5, 6}};
  const auto image = sorncard::keyfile::EncodeKeyFile(value);
  Write(Bytes(image.begin(), image.end()));
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(area, 7);
  EXPECT_EQ(Bytes(key, key + 6), (Bytes{1, 2, 3, 4, 5, 6}));
  // Stored masked: neither the key nor the area value shows in the file as it is.
  EXPECT_EQ(std::search(image.begin(), image.end(), value.key.begin(), value.key.begin() + 3),
            image.end());
}

TEST_F(AreaKeyFile, EightBytesAreEnoughAndFewerAreRefused) {
  const auto image = sorncard::keyfile::EncodeKeyFile({3, {9, 8, 7, 6, 5, 4}});
  Write(Bytes(image.begin(), image.begin() + 8));
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(area, 3);
  // The read above has set this to 3, so the marker has to go back in before the refused read can
  // be judged.
  area = 0xEE;
  Write(Bytes(image.begin(), image.begin() + 7));
  EXPECT_EQ(Read(), kKeyFileRefused);
  EXPECT_EQ(area, 0xEE);
  // An empty file exists and can be opened, so it counts as refused and not as unreadable.
  Write({});
  EXPECT_EQ(Read(), kKeyFileRefused);
}

TEST_F(AreaKeyFile, WrongCheckByteAndMissingFile) {
  auto image = sorncard::keyfile::EncodeKeyFile({3, {9, 8, 7, 6, 5, 4}});
  // One flipped bit is enough to make the check fail. The file is then refused with the key
  // untouched, which is a different result from the missing file below.
  image[4] ^= 0x01;
  Write(Bytes(image.begin(), image.end()));
  EXPECT_EQ(Read(), kKeyFileRefused);
  EXPECT_EQ(key[0], 0xEE);
  std::filesystem::remove(dir / sorncard::keyfile::kAreaKeyFileName);
  EXPECT_EQ(Read(), kKeyFileUnreadable);
}

TEST_F(AreaKeyFile, NoProgramFolderMeansNoFileNotOneInTheWorkingFolder) {
  const auto image = sorncard::keyfile::EncodeKeyFile({3, {9, 8, 7, 6, 5, 4}});
  Write(Bytes(image.begin(), image.end()));
  const auto previous = std::filesystem::current_path();
  // The working folder now holds a valid key file. If an empty folder name were simply joined with
  // the file name, the relative path would find it and the read would succeed.
  std::filesystem::current_path(dir);
  const PlxResult result = ReadAreaKeyFileIn("", &area, key);
  // The working folder belongs to the whole process, so it is put back before the checks and
  // before TearDown() removes the folder.
  std::filesystem::current_path(previous);
  EXPECT_EQ(result, kKeyFileUnreadable);
  EXPECT_EQ(area, 0xEE);
}

}  // namespace
