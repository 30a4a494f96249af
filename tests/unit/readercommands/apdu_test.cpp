/*
 * Checks how APDUs travel to the two card interfaces: cutting long ones into flagged pieces,
 * gathering answers that come back in pieces, inserting a zero byte before sending, and the frames
 * for activation, select and single-piece reads. Where a link is used, replies are queued on a
 * ScriptedLink before the call, and afterwards the recorded requests and the caller's buffer are
 * compared. Replies are used in the order queued, so that order is part of the scenario. Tests
 * that loop over kTargets hold the PSAM and the contactless send to the same rules.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "readerlink/apdu_chain.h"
#include "readerlink/apdu_commands.h"
#include "readerlink/result_codes.h"
#include "scripted_link.h"

namespace readercommands_test {
namespace {

using readerlink::ResultCode;
namespace code = readerlink::code;
namespace rl = readerlink;

// The caller's answer buffer of 256 bytes, prefilled so that untouched bytes show.
struct AnswerBuffer {
  // The same fill value stands in length, so a test can tell a length set to 0 from one that was
  // not written.
  AnswerBuffer() { bytes.fill(0xEE); }
  std::uint8_t length = 0xEE;
  std::array<std::uint8_t, 256> bytes{};
  // Takes length as the callee left it. A byte holds at most 255, so the copy stays inside the 256
  // bytes; an untouched length yields 238 fill bytes.
  Bytes Got() const { return Bytes(bytes.begin(), bytes.begin() + length); }
};

// What differs between the two sends, so that one test body serves both: the command that carries
// an APDU piece, the command that fetches a further answer piece, and the code for a failure found
// by the send itself.
struct Target {
  const char* name;
  ResultCode (*send)(rl::Exchanger&, std::uint32_t, const std::uint8_t*, std::uint8_t*,
                     std::uint8_t*);
  std::uint8_t piece, continuation;
  ResultCode failure;
};
// The rows leave out one more difference, the cutting limit: PSAM sends at most 47 bytes whole,
// contactless 48.
const Target kPsam{"PSAM", rl::PSAM_SendData, 0x31, 0x32, 127};
const Target kRf{"contactless", rl::RF_SC_SendData, 0x34, 0x35, 129};
const Target kTargets[] = {kPsam, kRf};

// One expected request. Flag 4 marks an APDU sent whole, 1 the first piece, 2 a middle one and 3
// the last; count may be 0, which leaves a payload of the flag alone.
struct Piece {
  std::uint8_t flag;
  std::size_t from, count;  // APDU bytes carried
};

// Rebuilds each payload from the APDU bytes and compares it with the request at the same index.
// The counts are compared first because the loop indexes link.requests by piece. A failed ASSERT
// leaves only this helper; the calling test goes on.
void ExpectPieces(const ScriptedLink& link, std::uint8_t command, const Bytes& apdu,
                  const std::vector<Piece>& pieces) {
  ASSERT_EQ(link.requests.size(), pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(link.requests[i].command, command);
    const auto begin = apdu.begin() + static_cast<long>(pieces[i].from);
    EXPECT_EQ(link.requests[i].payload,
              Concat({{pieces[i].flag}, Bytes(begin, begin + static_cast<long>(pieces[i].count))}));
  }
}

TEST(ApduChain, PsamApduGoesWholeAndTheWholeAnswerLosesFlagAndTrailingByte) {
  ScriptedLink link;
  const Bytes random = {1, 2, 3, 4, 5, 6, 7, 8};
  // Of these 12 bytes the flag in front and 0x5C at the end are dropped, which leaves the 8 random
  // bytes and the status 90 00.
  link.Then(Concat({{0x04}, random, {0x90, 0x00, 0x5C}}));
  const Bytes apdu = {0x00, 0x84, 0x00, 0x00, 0x08};
  AnswerBuffer answer;
  ASSERT_EQ(rl::PSAM_SendData(link, 5, apdu.data(), &answer.length, answer.bytes.data()),
            code::kOk);
  ASSERT_EQ(link.requests.size(), 1u);
  EXPECT_EQ(link.requests[0].command, 0x31);
  EXPECT_EQ(link.requests[0].payload, Concat({{0x04}, apdu}));
  EXPECT_EQ(answer.Got(), Concat({random, {0x90, 0x00}}));
}

TEST(ApduChain, CutsLongApdusIntoPiecesOf48) {
  struct Case {
    const Target& target;
    std::size_t length;
    std::vector<Piece> pieces;
  };
  // The two sends part at 48 bytes: PSAM already splits and closes with a piece that holds only
  // its flag, while contactless still sends the APDU whole. At 255 bytes five full pieces carry
  // 240 and the last carries 15.
  const Case cases[] = {
      {kPsam, 0, {{4, 0, 0}}},
      {kPsam, 47, {{4, 0, 47}}},
      {kPsam, 48, {{1, 0, 48}, {3, 48, 0}}},
      {kRf, 48, {{4, 0, 48}}},
      {kRf, 49, {{1, 0, 48}, {3, 48, 1}}},
      {kPsam, 96, {{1, 0, 48}, {3, 48, 48}}},
      {kRf, 96, {{1, 0, 48}, {3, 48, 48}}},
      {kPsam, 97, {{1, 0, 48}, {2, 48, 48}, {3, 96, 1}}},
      {kRf, 255, {{1, 0, 48}, {2, 48, 48}, {2, 96, 48}, {2, 144, 48}, {2, 192, 48}, {3, 240, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target.name) + " " + std::to_string(c.length));
    ScriptedLink link;
    // Every piece before the last needs a reply of its own before the next one goes out.
    for (std::size_t i = 1; i < c.pieces.size(); ++i) link.Then({0x00});
    // Flag 3 instead of 4, so no trailing byte is dropped and both status bytes reach the caller.
    link.Then({0x03, 0x90, 0x00});
    const Bytes apdu = Counting(c.length, 1);
    AnswerBuffer answer;
    ASSERT_EQ(c.target.send(link, static_cast<std::uint32_t>(c.length), apdu.data(),
                            &answer.length, answer.bytes.data()),
              code::kOk);
    ExpectPieces(link, c.target.piece, apdu, c.pieces);
    EXPECT_EQ(answer.Got(), (Bytes{0x90, 0x00}));
  }
}

TEST(ApduChain, FetchesAnswerPiecesUntilTheLastOne) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    ScriptedLink link;
    // The answer adds up to 55 + 55 + 4 = 114 bytes. The ranges start far enough apart not to
    // overlap, so a swapped or repeated piece fails the comparison.
    const Bytes a = Counting(55, 0x10), b = Counting(55, 0x50), c = {0x61, 0x62, 0x90, 0x00};
    link.Then(Concat({{0x01}, a}));
    link.Then(Concat({{0x02}, b}));
    link.Then(Concat({{0x03}, c}));
    const Bytes apdu = {0x00, 0xB0, 0x00, 0x00, 0x00};
    AnswerBuffer answer;
    ASSERT_EQ(t.send(link, 5, apdu.data(), &answer.length, answer.bytes.data()), code::kOk);
    ASSERT_EQ(link.requests.size(), 3u);
    // Request 0 carried the APDU; the two after it only ask for the next piece and have no
    // payload.
    for (std::size_t i : {1u, 2u}) {
      EXPECT_EQ(link.requests[i].command, t.continuation);
      EXPECT_TRUE(link.requests[i].payload.empty());
    }
    EXPECT_EQ(answer.Got(), Concat({a, b, c}));
  }
}

TEST(ApduChain, AContinuationLosesOnlyItsFlagAndAnyFlagButOneOrTwoEndsTheAnswer) {
  struct Case {
    std::uint8_t flag;  // of the continuation piece
    std::size_t fetches;
  };
  // Flag 4 on a continuation keeps its last byte: only a whole first answer drops one.
  const Case cases[] = {{4, 1}, {3, 1}, {0, 1}, {7, 1}, {2, 2}};
  for (const Target& t : kTargets) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(t.name) + " flag " + std::to_string(c.flag));
      ScriptedLink link;
      const Bytes a = Counting(10, 0x10), b = {0x61, 0x62, 0x90, 0x00}, tail = {0x63, 0x64};
      // Flag 1 is needed here: without it nothing more would be fetched and c.flag would go
      // untested.
      link.Then(Concat({{0x01}, a}));
      link.Then(Concat({{c.flag}, b}));
      link.Then(Concat({{0x03}, tail}));  // fetched only after a piece that says more follow
      const Bytes apdu = Counting(5);
      AnswerBuffer answer;
      ASSERT_EQ(t.send(link, 5, apdu.data(), &answer.length, answer.bytes.data()), code::kOk);
      // The 1 counts the APDU itself. Flag 2 causes a second fetch, three requests in all; the
      // other flags stop after one fetch and leave the tail in the script.
      EXPECT_EQ(link.requests.size(), 1 + c.fetches);
      EXPECT_EQ(answer.Got(), c.fetches == 1 ? Concat({a, b}) : Concat({a, b, tail}));
    }
  }
}

// A link failure midway returns the link's own code, not t.failure, while length still reports the
// 20 + 30 bytes gathered. A nonzero length therefore does not mean a complete answer; the result
// has to be checked first.
TEST(ApduChain, FailingContinuationKeepsThePiecesGathered) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    ScriptedLink link;
    const Bytes a = Counting(20, 0x10), b = Counting(30, 0x50);
    link.Then(Concat({{0x01}, a}));
    link.Then(Concat({{0x02}, b}));
    link.ThenFail(code::kTimeout);
    const Bytes apdu = Counting(4);
    AnswerBuffer answer;
    EXPECT_EQ(t.send(link, 4, apdu.data(), &answer.length, answer.bytes.data()), code::kTimeout);
    EXPECT_EQ(answer.length, 50);
    EXPECT_EQ(answer.Got(), Concat({a, b}));
    EXPECT_EQ(answer.bytes[50], 0xEE);
  }
}

// Pieces without data do not fill the buffer, so its size cannot end the loop. A limit of 255
// fetches does, and the result is then the send's own code with the first 10 bytes kept.
TEST(ApduChain, AReaderThatAnnouncesMorePiecesForeverIsGivenUp) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    ScriptedLink link;
    link.Then(Concat({{0x01}, Counting(10)}));
    // More replies than the limit allows, so the send must stop by its own count and not because
    // the script ran out.
    for (int i = 0; i < 300; ++i) link.Then({0x02});  // "more follows", and nothing else
    const Bytes apdu = Counting(4);
    AnswerBuffer answer;
    EXPECT_EQ(t.send(link, 4, apdu.data(), &answer.length, answer.bytes.data()), t.failure);
    EXPECT_EQ(link.requests.size(), 1u + 255u);
    EXPECT_EQ(answer.Got(), Counting(10));
  }
}

TEST(ApduChain, FailedSendingSetsLengthZeroOnlyForAWholePiece) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    const Bytes apdu = Counting(100);
    {
      // Ten bytes go as one whole piece; when that fails, length is overwritten with 0.
      ScriptedLink link;
      link.ThenFail(code::kTimeout);
      AnswerBuffer answer;
      EXPECT_EQ(t.send(link, 10, apdu.data(), &answer.length, answer.bytes.data()),
                code::kTimeout);
      EXPECT_EQ(answer.length, 0);
    }
    {
      ScriptedLink link;  // the middle piece of three fails: the last is never sent
      link.Then({});
      link.ThenFail(0x6A);
      AnswerBuffer answer;
      EXPECT_EQ(t.send(link, 100, apdu.data(), &answer.length, answer.bytes.data()), 0x6A);
      EXPECT_EQ(link.requests.size(), 2u);
      // In a chained send (100 bytes as 48, 48 and 4) the same kind of failure leaves length as
      // the caller had it, so length says nothing after such an error.
      EXPECT_EQ(answer.length, 0xEE);
    }
  }
}

// The length is one byte, so 255 is the most an answer may hold although the buffer has 256. Four
// pieces bring 220 bytes; 35 more just fit, while 36 would make 256 and that piece is refused
// whole, with none of it copied.
TEST(ApduChain, AnswerPastTheBufferIsRefusedAndTheTailStaysUntouched) {
  for (const Target& t : kTargets) {
    for (const bool fits : {true, false}) {
      SCOPED_TRACE(std::string(t.name) + (fits ? " 255 bytes" : " 256 bytes"));
      ScriptedLink link;
      for (std::uint8_t i = 0; i < 4; ++i) {
        // The starts 0, 55, 110 and 165 continue one another, so the gathered pieces can be
        // compared with a single Counting run.
        link.Then(Concat({{0x01}, Counting(55, static_cast<std::uint8_t>(i * 55))}));
      }
      link.Then(Concat({{0x03}, Counting(fits ? 35 : 36, 220)}));
      link.Then({0x03, 0x01});  // never fetched
      const Bytes apdu = Counting(5);
      AnswerBuffer answer;
      const ResultCode result = t.send(link, 5, apdu.data(), &answer.length, answer.bytes.data());
      EXPECT_EQ(link.requests.size(), 5u);
      if (fits) {
        EXPECT_EQ(result, code::kOk);
        EXPECT_EQ(answer.length, 255);
        EXPECT_EQ(answer.Got(), Counting(255));
      } else {
        EXPECT_EQ(result, t.failure);
        EXPECT_EQ(answer.length, 220);
        EXPECT_EQ(answer.Got(), Counting(220));
        for (std::size_t i = 220; i < 256; ++i) EXPECT_EQ(answer.bytes[i], 0xEE) << i;
      }
    }
  }
}

TEST(ApduChain, ShortAnswersNeverUnderflow) {
  struct Case {
    Bytes data;
    std::uint8_t length;
  };
  // A first answer with flag 4 loses two bytes, so a single received byte must give 0 and not wrap
  // round to 255. With flag 7 only the flag is lost, which leaves 1.
  const Case cases[] = {{{}, 0}, {{0x04}, 0}, {{0x04, 0x90}, 0}, {{0x03}, 0}, {{0x07, 0x90}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    ScriptedLink link;
    link.Then(c.data);
    const Bytes apdu = Counting(5);
    AnswerBuffer answer;
    EXPECT_EQ(rl::PSAM_SendData(link, 5, apdu.data(), &answer.length, answer.bytes.data()),
              code::kOk);
    EXPECT_EQ(answer.length, c.length);
  }
}

TEST(ApduChain, CaughtFailureOrMissingBufferGivesTheExportsCode) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.name);
    const Bytes apdu = Counting(5);
    AnswerBuffer answer;
    ScriptedLink link;
    // An exception from the link must not leave the send; it comes back as t.failure.
    link.ThenThrow();
    EXPECT_EQ(t.send(link, 5, apdu.data(), &answer.length, answer.bytes.data()), t.failure);
    EXPECT_EQ(t.send(link, 5, apdu.data(), nullptr, answer.bytes.data()), t.failure);
    EXPECT_EQ(t.send(link, 5, nullptr, &answer.length, answer.bytes.data()), t.failure);
    // Only the throwing call reached the link. The two calls with a missing pointer were refused
    // before a request was made.
    EXPECT_EQ(link.requests.size(), 1u);
  }
}

TEST(ReshapeApdu, InsertsOneZeroAfterTheHeaderOrTheLengthByte) {
  struct Case {
    Bytes in, out;
  };
  // With 4 or 5 bytes the zero goes in at index 4, so a fifth byte 0x08 moves to index 5. From 6
  // bytes on it goes in at index 5, behind the length byte, and the data moves up: 02 3F 00
  // becomes 02 00 3F 00.
  const Case cases[] = {
      {{0x00, 0x84, 0x00, 0x00, 0x08}, {0x00, 0x84, 0x00, 0x00, 0x00, 0x08}},
      {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, {0x00, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x3F, 0x00}},
      {{0x80, 0xCA, 0x00, 0x00}, {0x80, 0xCA, 0x00, 0x00, 0x00}},
      {{0x00, 0xA4, 0x00, 0x00, 0x01, 0x3F}, {0x00, 0xA4, 0x00, 0x00, 0x01, 0x00, 0x3F}},
  };
  for (const Case& c : cases) {
    const auto reshaped = rl::ReshapeApdu(c.in.data(), c.in.size());
    ASSERT_TRUE(reshaped);
    EXPECT_EQ(Bytes(reshaped->bytes.begin(), reshaped->bytes.begin() + static_cast<long>(reshaped->length)),
              c.out);
  }
  // Lengths from 4 to 254 are accepted, as the result is one byte longer and may not pass 255.
  // Otherwise the result is empty, so it must be tested before it is dereferenced.
  const Bytes big = Counting(255);
  EXPECT_EQ(rl::ReshapeApdu(big.data(), 254)->length, 255u);
  EXPECT_FALSE(rl::ReshapeApdu(big.data(), 255));
  EXPECT_FALSE(rl::ReshapeApdu(big.data(), 3));
}

TEST(ReshapedSend, DecidesOnTheOriginalLengthAndSendsEveryReshapedByte) {
  struct Case {
    std::size_t length;
    std::vector<Piece> pieces;  // over the reshaped bytes
  };
  // 47 bytes become 48 and still go whole, because the choice is made on 47; PSAM_SendData would
  // split an APDU of 48. Piece sizes do count the inserted byte: 95 bytes go as 48 + 48, not 48 +
  // 47.
  const Case cases[] = {
      {5, {{4, 0, 6}}},
      {47, {{4, 0, 48}}},
      {48, {{1, 0, 48}, {3, 48, 1}}},
      {95, {{1, 0, 48}, {3, 48, 48}}},
      {96, {{1, 0, 48}, {2, 48, 48}, {3, 96, 1}}},
      {254, {{1, 0, 48}, {2, 48, 48}, {2, 96, 48}, {2, 144, 48}, {2, 192, 48}, {3, 240, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ScriptedLink link;
    for (std::size_t i = 1; i < c.pieces.size(); ++i) link.Then({});
    // Flag 4 takes the last 0x00 away as well, leaving 90 00.
    link.Then({0x04, 0x90, 0x00, 0x00});
    const Bytes apdu = Counting(c.length, 1);
    const auto reshaped = rl::ReshapeApdu(apdu.data(), apdu.size());
    ASSERT_TRUE(reshaped);
    AnswerBuffer answer;
    ASSERT_EQ(rl::PSAM_SendReshapedData(link, static_cast<std::uint32_t>(c.length), apdu.data(),
                                        &answer.length, answer.bytes.data()),
              code::kOk);
    // Passes the whole array, including what lies past the reshaped length; the piece offsets pick
    // out the part that counts.
    ExpectPieces(link, 0x31, Bytes(reshaped->bytes.begin(), reshaped->bytes.end()), c.pieces);
    EXPECT_EQ(answer.Got(), (Bytes{0x90, 0x00}));
  }
}

TEST(ReshapedSend, ApduThatCannotBeReshapedIsRefusedUnsent) {
  const Bytes apdu = Counting(255);
  for (std::uint32_t length : {0u, 3u, 255u}) {
    SCOPED_TRACE(length);
    ScriptedLink link;
    AnswerBuffer answer;
    EXPECT_EQ(rl::PSAM_SendReshapedData(link, length, apdu.data(), &answer.length,
                                        answer.bytes.data()),
              code::kPsamSendFailure);
    // A refusal overwrites length with 0, unlike a chained send that fails midway.
    EXPECT_EQ(answer.length, 0);
    EXPECT_TRUE(link.requests.empty());
  }
}

TEST(ApduCommands, ActivationAndSelectFrames) {
  ScriptedLink link;
  const Bytes atr = {0x3B, 0x6C, 0x00, 0x02};
  link.Then(atr);
  link.Then({});
  link.Then(atr);
  AnswerBuffer answer;
  // Only the low byte of 0x101 is sent. The answer is copied whole, with no flag or trailing byte
  // taken off.
  ASSERT_EQ(rl::PSAM_RATS(link, 0x101, &answer.length, answer.bytes.data()), code::kOk);
  EXPECT_EQ(answer.Got(), atr);
  EXPECT_EQ(rl::PSAM_Select(link, 2), code::kOk);
  // A fresh buffer, so that bytes left by the PSAM call cannot satisfy the contactless check.
  AnswerBuffer rf;
  ASSERT_EQ(rl::RF_SC_RATS(link, &rf.length, rf.bytes.data()), code::kOk);
  EXPECT_EQ(rf.Got(), atr);
  ASSERT_EQ(link.requests.size(), 3u);
  EXPECT_EQ(link.requests[0].command, 0x2F);
  EXPECT_EQ(link.requests[0].payload, Bytes{0x01});
  EXPECT_EQ(link.requests[1].command, 0x30);
  EXPECT_EQ(link.requests[1].payload, Bytes{0x02});
  EXPECT_EQ(link.requests[2].command, 0x33);
  EXPECT_TRUE(link.requests[2].payload.empty());
}

TEST(ApduCommands, ReadOtherResponseGivesOnePieceWithoutFlagAndTrailingByte) {
  ScriptedLink link;
  link.Then({0x02, 0xA1, 0xA2, 0xA3, 0x7F});
  link.Then({});
  std::uint8_t flag = 0xEE;
  AnswerBuffer answer;
  // The flag is handed to the caller, and the last byte is dropped even with flag 2. The gathering
  // sends differ: they keep the last byte of a continuation.
  ASSERT_EQ(rl::PSAM_ReadOther_Response(link, &flag, &answer.length, answer.bytes.data()),
            code::kOk);
  EXPECT_EQ(flag, 0x02);
  EXPECT_EQ(answer.Got(), (Bytes{0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(answer.bytes[3], 0xEE);
  EXPECT_EQ(link.requests.at(0).command, 0x32);
  EXPECT_TRUE(link.requests[0].payload.empty());

  ASSERT_EQ(rl::PSAM_ReadOther_Response(link, &flag, &answer.length, answer.bytes.data()),
            code::kOk);  // an empty piece: no underflow
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(answer.length, 0);
}

TEST(ApduCommands, FailureLeavesOutputsUntouchedAndCaughtFailuresGiveOwnCodes) {
  ScriptedLink link;
  for (int i = 0; i < 3; ++i) link.ThenFail(0x6D);
  std::uint8_t flag = 0xEE;
  AnswerBuffer answer;
  EXPECT_EQ(rl::PSAM_RATS(link, 1, &answer.length, answer.bytes.data()), 0x6D);
  EXPECT_EQ(rl::PSAM_ReadOther_Response(link, &flag, &answer.length, answer.bytes.data()), 0x6D);
  EXPECT_EQ(rl::RF_SC_RATS(link, &answer.length, answer.bytes.data()), 0x6D);
  EXPECT_EQ(flag, 0xEE);
  EXPECT_EQ(answer.length, 0xEE);
  EXPECT_EQ(answer.bytes[0], 0xEE);

  // Exceptions now replace status codes. PSAM_RATS and PSAM_Select share 126, so that code alone
  // does not tell which of them failed.
  for (int i = 0; i < 4; ++i) link.ThenThrow();
  EXPECT_EQ(rl::PSAM_RATS(link, 1, &answer.length, answer.bytes.data()), 126);
  EXPECT_EQ(rl::PSAM_Select(link, 1), 126);
  EXPECT_EQ(rl::PSAM_ReadOther_Response(link, &flag, &answer.length, answer.bytes.data()), 127);
  EXPECT_EQ(rl::RF_SC_RATS(link, &answer.length, answer.bytes.data()), 128);
  EXPECT_EQ(rl::RF_SC_RATS(link, nullptr, answer.bytes.data()), 128);
  // Three failed calls and four that threw; the call with the null length pointer sent nothing.
  EXPECT_EQ(link.requests.size(), 7u);
}

}  // namespace
}  // namespace readercommands_test
