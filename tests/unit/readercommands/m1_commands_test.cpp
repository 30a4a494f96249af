/*
 * Tests the M1 card operations against a scripted link: the command and payload each one sends,
 * how an answer is copied to the caller, and which code a failure gives. Replies are queued before
 * the call and the recorded requests compared after it. Two tables of lambdas, one for payloads
 * and one for failure codes, run through the operations, so a new operation needs a row in both.
 * Three outcomes are kept apart: a status from the reader or link is passed on unchanged, an
 * exception becomes the operation's own code, and a refused argument gives that code with nothing
 * sent.
 */
#include "readerlink/m1_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "readerlink/result_codes.h"
#include "scripted_link.h"

namespace readercommands_test {
namespace {

using readerlink::ResultCode;
namespace code = readerlink::code;
namespace rl = readerlink;

const Bytes kKeyA = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const Bytes kKeyB = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
// M1_WriteCard sends 16 bytes and M1_WriteSect 48, and both get only a pointer, so these arrays
// must not be made shorter.
const Bytes kBlock = Counting(16, 0x10);
const Bytes kSector = Counting(48, 0x40);

// Hides the differing signatures behind one callable type. The lambdas capture locals of the test
// by reference, so a case must not outlive the test body.
struct PayloadCase {
  const char* name;
  std::function<ResultCode(rl::Exchanger&)> call;
  std::uint8_t command;
  Bytes payload;
};

TEST(M1Commands, EachOperationSendsItsCommandAndPayload) {
  std::uint8_t byte = 0;
  std::uint32_t serial = 0;
  std::int32_t value = 0;
  // Sized for M1_ReadSect, which may write up to 56 bytes; M1_ReadCard uses the first 16.
  std::array<std::uint8_t, 56> buffer{};
  // Arguments meant for one byte are cut to their low byte: 0x126 goes out as 0x26 and 0x1FF as
  // 0xFF. Numbers of 32 bits go lowest byte first, so 0x04030201 becomes 01 02 03 04 and -1
  // becomes four times 0xFF.
  const PayloadCase cases[] = {
      {"Request", [&](rl::Exchanger& l) { return rl::M1_Request(l, 0x126, &byte); }, 0x03, {0x26}},
      {"Anticoll", [&](rl::Exchanger& l) { return rl::M1_Anticoll(l, 0, &serial); }, 0x04, {0x00}},
      {"Select", [&](rl::Exchanger& l) { return rl::M1_Select(l, 0x04030201, &byte); }, 0x05,
       {0x01, 0x02, 0x03, 0x04}},
      {"SearchCard", [&](rl::Exchanger& l) { return rl::M1_SearchCard(l, 0, &serial); }, 0x06,
       {0x00}},
      {"RestCard", [&](rl::Exchanger& l) { return rl::M1_RestCard(l, 0x1FF); }, 0x07, {0xFF}},
      {"LoadKey", [&](rl::Exchanger& l) { return rl::M1_LoadKey(l, 1, 2, kKeyA.data()); }, 0x08,
       Concat({{0x01, 0x02}, kKeyA})},
      {"AuthKey", [&](rl::Exchanger& l) { return rl::M1_AuthKey(l, 0, 3); }, 0x09, {0x00, 0x03}},
      {"DirectAuthKey",
       [&](rl::Exchanger& l) { return rl::M1_DirectAuthKey(l, 1, 15, kKeyB.data()); }, 0x0A,
       Concat({{0x01, 0x0F}, kKeyB})},
      {"ReadCard", [&](rl::Exchanger& l) { return rl::M1_ReadCard(l, 9, buffer.data()); }, 0x0B,
       {0x09}},
      {"WriteCard", [&](rl::Exchanger& l) { return rl::M1_WriteCard(l, 9, kBlock.data()); }, 0x0C,
       Concat({{0x09}, kBlock})},
      {"initValue", [&](rl::Exchanger& l) { return rl::M1_initValue(l, 5, -1); }, 0x0D,
       {0x05, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"AddVal", [&](rl::Exchanger& l) { return rl::M1_AddVal(l, 6, 0x01020304); }, 0x0E,
       {0x06, 0x04, 0x03, 0x02, 0x01}},
      {"DecVal", [&](rl::Exchanger& l) { return rl::M1_DecVal(l, 6, 100); }, 0x0F,
       {0x06, 0x64, 0x00, 0x00, 0x00}},
      {"ReadVal", [&](rl::Exchanger& l) { return rl::M1_ReadVal(l, 4, &value); }, 0x10, {0x04}},
      {"Halt", [&](rl::Exchanger& l) { return rl::M1_Halt(l); }, 0x11, {}},
      {"ChangeCB",
       [&](rl::Exchanger& l) {
         // The five single bytes go between the two keys in argument order, which makes 1 + 6 + 5
         // + 6 = 18 bytes of payload.
         return rl::M1_ChangeCB(l, 2, kKeyA.data(), 0xFF, 0x07, 0x80, 0x69, 0x00, kKeyB.data());
       },
       0x12, Concat({{0x02}, kKeyA, {0xFF, 0x07, 0x80, 0x69, 0x00}, kKeyB})},
      {"WriteAccount empty",
       [&](rl::Exchanger& l) {
         // With both lengths 0 the data pointers may be null. Empty texts still take their full
         // width, 18 + 12 + 7 = 37 zero bytes, and the second length takes two bytes.
         return rl::M1_WriteAccount(l, 7, 0, nullptr, "", "", "", 0, nullptr);
       },
       0x13, Concat({{0x07, 0x00}, Bytes(37, 0), {0x00, 0x00}})},
      {"ReadSect", [&](rl::Exchanger& l) { return rl::M1_ReadSect(l, 3, buffer.data()); }, 0x14,
       {0x03}},
      {"WriteSect", [&](rl::Exchanger& l) { return rl::M1_WriteSect(l, 3, kSector.data()); },
       0x15, Concat({{0x03}, kSector})},
  };
  for (const PayloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    // An empty successful reply is enough, even for the operations that fill an output.
    link.Then({});
    EXPECT_EQ(c.call(link), code::kOk);
    ASSERT_EQ(link.requests.size(), 1u);
    EXPECT_EQ(link.requests[0].command, c.command);
    EXPECT_EQ(link.requests[0].payload, c.payload);
  }
}

TEST(M1Commands, WriteAccountLaysOutEveryField) {
  ScriptedLink link;
  link.Then({});
  const Bytes data = {0xD1, 0xD2, 0xD3};
  const Bytes tail = {0xE1, 0xE2};
  // 0x101 is cut to the byte 0x01 and 0x10002 to the 16-bit value 2, sent as 02 00. Only two tail
  // bytes may then be read, so the cut has to come before the copy; a copy of 0x10002 bytes would
  // run far past the end of tail.
  ASSERT_EQ(rl::M1_WriteAccount(link, 0x101, 3, data.data(), "NAME", "ID42", "X", 0x10002,
                                tail.data()),
            code::kOk);
  // Each text is padded with zeros to a fixed width, so the fields behind it do not move with the
  // text's length.
  Bytes text18(18, 0), text12(12, 0), text7(7, 0);
  std::copy_n("NAME", 4, text18.begin());
  std::copy_n("ID42", 4, text12.begin());
  text7[0] = 'X';
  EXPECT_EQ(link.requests.at(0).payload,
            Concat({{0x01, 0x03}, data, text18, text12, text7, {0x02, 0x00}, tail}));
}

TEST(M1Commands, WriteAccountRefusesWhatWouldReachTheReaderCut) {
  const Bytes bytes = Counting(17);
  const std::string full18(18, 'a'), long19(19, 'a'), long13(13, 'b'), long8(8, 'c');
  struct Case {
    const char* name;
    std::uint32_t length, tailLength;
    const char *t18, *t12, *t7;
    bool sent;
  };
  // L is the length of the data and n that of the tail. The fixed part takes 1 + 1 + 37 + 2 = 41
  // bytes, so L + n = 16 gives the largest accepted payload, 57. A text may fill its field with no
  // terminating zero: 18 characters pass in the first field, 19 are refused.
  const Case cases[] = {
      {"L + n = 16 fills one frame", 9, 7, full18.c_str(), "", "", true},
      {"L + n = 17", 9, 8, "", "", "", false},
      {"L alone 17", 17, 0, "", "", "", false},
      {"n alone 17", 0, 17, "", "", "", false},
      {"first text 19", 0, 0, long19.c_str(), "", "", false},
      {"second text 13", 0, 0, "", long13.c_str(), "", false},
      {"third text 8", 0, 0, "", "", long8.c_str(), false},
      {"missing text", 0, 0, nullptr, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    link.Then({});
    const ResultCode result = rl::M1_WriteAccount(link, 0, c.length, bytes.data(), c.t18, c.t12,
                                                  c.t7, c.tailLength, bytes.data());
    if (c.sent) {
      EXPECT_EQ(result, code::kOk);
      ASSERT_EQ(link.requests.size(), 1u);
      EXPECT_EQ(link.requests[0].payload.size(), 57u);
    } else {
      // Input that is too long is refused outright and not shortened, so the queued reply stays
      // unused.
      EXPECT_EQ(result, code::kM1WriteAccountFailure);
      EXPECT_TRUE(link.requests.empty());
    }
  }
}

TEST(M1Commands, CopiesBackTheAnswerWithZeroPastTheData) {
  ScriptedLink link;
  std::uint8_t byte = 0;
  // Of the two bytes received only the first is handed back.
  link.Then({0x04, 0x00});
  EXPECT_EQ(rl::M1_Request(link, 0, &byte), code::kOk);
  EXPECT_EQ(byte, 0x04);

  std::uint32_t serial = 0;
  link.Then({0x01, 0x02, 0x03, 0x04});
  EXPECT_EQ(rl::M1_Anticoll(link, 0, &serial), code::kOk);
  EXPECT_EQ(serial, 0x04030201u);

  // Starts with all bits set, so the upper zeros must come from the operation: AA BB is read
  // lowest byte first and filled up to 0x0000BBAA.
  serial = 0xFFFFFFFF;
  link.Then({0xAA, 0xBB});  // short answer
  EXPECT_EQ(rl::M1_SearchCard(link, 0, &serial), code::kOk);
  EXPECT_EQ(serial, 0x0000BBAAu);

  std::int32_t value = 0;
  // Lowest byte first this is 0xFFFFFFFE, which is -2 as a signed number.
  link.Then({0xFE, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(rl::M1_ReadVal(link, 4, &value), code::kOk);
  EXPECT_EQ(value, -2);

  std::array<std::uint8_t, 16> block{};
  // Ten bytes arrive but all 16 are written, so the last six must change from 0x77 to 0.
  block.fill(0x77);
  link.Then(Counting(10, 1));
  EXPECT_EQ(rl::M1_ReadCard(link, 1, block.data()), code::kOk);
  EXPECT_EQ(Bytes(block.begin(), block.end()), Concat({Counting(10, 1), Bytes(6, 0)}));
}

TEST(M1Commands, ReadSectCopiesEveryDataByteUpToTheCallersRoom) {
  for (std::size_t received : {std::size_t{48}, std::size_t{56}, std::size_t{60}}) {
    SCOPED_TRACE(received);
    ScriptedLink link;
    link.Then(Counting(received, 1));
    // Eight bytes more than the operation may write, so that an overrun shows up as a changed
    // 0xEE.
    std::array<std::uint8_t, 64> buffer{};
    buffer.fill(0xEE);
    ASSERT_EQ(rl::M1_ReadSect(link, 3, buffer.data()), code::kOk);
    // Unlike M1_ReadCard, nothing is padded: after 48 received bytes index 48 and up stay
    // untouched, and of 60 the last four are dropped. A caller needs room for 56 bytes, even
    // though a sector is written with 48.
    const std::size_t copied = std::min<std::size_t>(received, 56);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(copied)),
              Counting(copied, 1));
    for (std::size_t i = copied; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
  }
}

// Every operation with an output, answered with a reader status or a link failure.
TEST(M1Commands, FailureLeavesOutputsUntouched) {
  for (ResultCode failure : {ResultCode{0x05}, code::kTimeout, code::kNotOpen}) {
    SCOPED_TRACE(static_cast<int>(failure));
    ScriptedLink link;
    // One queued failure for each of the seven calls below; another call needs a higher count.
    for (int i = 0; i < 7; ++i) link.ThenFail(failure);
    std::uint8_t byte = 0x5A;
    std::uint32_t serial = 0x5A5A5A5A;
    std::int32_t value = 0x5A5A5A5A;
    std::array<std::uint8_t, 56> buffer{};
    // A value other than 0 is needed here, because zero filling, as a short successful answer
    // causes, would otherwise look like an untouched output.
    buffer.fill(0x5A);
    EXPECT_EQ(rl::M1_Request(link, 0, &byte), failure);
    EXPECT_EQ(rl::M1_Select(link, 1, &byte), failure);
    EXPECT_EQ(rl::M1_Anticoll(link, 0, &serial), failure);
    EXPECT_EQ(rl::M1_SearchCard(link, 0, &serial), failure);
    EXPECT_EQ(rl::M1_ReadVal(link, 4, &value), failure);
    EXPECT_EQ(rl::M1_ReadCard(link, 4, buffer.data()), failure);
    EXPECT_EQ(rl::M1_ReadSect(link, 1, buffer.data()), failure);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(serial, 0x5A5A5A5Au);
    EXPECT_EQ(value, 0x5A5A5A5A);
    for (std::uint8_t b : buffer) EXPECT_EQ(b, 0x5A);
  }
}

TEST(M1Commands, CaughtFailureGivesTheOperationsOwnCode) {
  std::uint8_t byte = 0x5A;
  std::uint32_t serial = 0;
  std::int32_t value = 0;
  std::array<std::uint8_t, 56> buffer{};
  struct Case {
    std::function<ResultCode(rl::Exchanger&)> call;
    ResultCode failure;
  };
  // The codes run from 51 to 67 in table order and then jump to 124 and 125 for the two sector
  // operations. They are written as numbers, so a changed constant is noticed here, whereas the
  // tests that use the named constants would still pass.
  const Case cases[] = {
      {[&](rl::Exchanger& l) { return rl::M1_Request(l, 0, &byte); }, 51},
      {[&](rl::Exchanger& l) { return rl::M1_Anticoll(l, 0, &serial); }, 52},
      {[&](rl::Exchanger& l) { return rl::M1_Select(l, 0, &byte); }, 53},
      {[&](rl::Exchanger& l) { return rl::M1_SearchCard(l, 0, &serial); }, 54},
      {[&](rl::Exchanger& l) { return rl::M1_RestCard(l, 0); }, 55},
      {[&](rl::Exchanger& l) { return rl::M1_LoadKey(l, 0, 0, kKeyA.data()); }, 56},
      {[&](rl::Exchanger& l) { return rl::M1_AuthKey(l, 0, 0); }, 57},
      {[&](rl::Exchanger& l) { return rl::M1_DirectAuthKey(l, 0, 0, kKeyA.data()); }, 58},
      {[&](rl::Exchanger& l) { return rl::M1_ReadCard(l, 0, buffer.data()); }, 59},
      {[&](rl::Exchanger& l) { return rl::M1_WriteCard(l, 0, kBlock.data()); }, 60},
      {[&](rl::Exchanger& l) { return rl::M1_initValue(l, 0, 0); }, 61},
      {[&](rl::Exchanger& l) { return rl::M1_AddVal(l, 0, 0); }, 62},
      {[&](rl::Exchanger& l) { return rl::M1_DecVal(l, 0, 0); }, 63},
      {[&](rl::Exchanger& l) { return rl::M1_ReadVal(l, 0, &value); }, 64},
      {[&](rl::Exchanger& l) { return rl::M1_Halt(l); }, 65},
      {[&](rl::Exchanger& l) {
         return rl::M1_ChangeCB(l, 0, kKeyA.data(), 0, 0, 0, 0, 0, kKeyB.data());
       },
       66},
      {[&](rl::Exchanger& l) { return rl::M1_WriteAccount(l, 0, 0, nullptr, "", "", "", 0, nullptr); },
       67},
      {[&](rl::Exchanger& l) { return rl::M1_ReadSect(l, 0, buffer.data()); }, 124},
      {[&](rl::Exchanger& l) { return rl::M1_WriteSect(l, 0, kSector.data()); }, 125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    ScriptedLink link;
    link.ThenThrow();
    EXPECT_EQ(c.call(link), c.failure);
    // One recorded request shows that the call got as far as the link, so the code comes from the
    // caught exception and not from an early refusal.
    EXPECT_EQ(link.requests.size(), 1u);
  }
  // Covers M1_Request and M1_Select, which were both given this output and both threw.
  EXPECT_EQ(byte, 0x5A);
}

TEST(M1Commands, MissingBufferIsRefusedBeforeAnythingIsSent) {
  // Nothing is queued, because none of these calls may reach the link.
  ScriptedLink link;
  EXPECT_EQ(rl::M1_Request(link, 0, nullptr), code::kM1RequestFailure);
  EXPECT_EQ(rl::M1_Anticoll(link, 0, nullptr), code::kM1AnticollFailure);
  EXPECT_EQ(rl::M1_LoadKey(link, 0, 0, nullptr), code::kM1LoadKeyFailure);
  EXPECT_EQ(rl::M1_WriteCard(link, 0, nullptr), code::kM1WriteCardFailure);
  // The first key is present, so the refusal must come from checking the second one as well.
  EXPECT_EQ(rl::M1_ChangeCB(link, 0, kKeyA.data(), 0, 0, 0, 0, 0, nullptr),
            code::kM1ChangeCbFailure);
  // Null data is refused because the length is 2; with length 0 the same null pointer is accepted,
  // as the payload table shows.
  EXPECT_EQ(rl::M1_WriteAccount(link, 0, 2, nullptr, "", "", "", 0, nullptr),
            code::kM1WriteAccountFailure);
  EXPECT_EQ(rl::M1_ReadSect(link, 0, nullptr), code::kM1ReadSectFailure);
  EXPECT_TRUE(link.requests.empty());
}

}  // namespace
}  // namespace readercommands_test
