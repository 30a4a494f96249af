// APDU transport of the simulated reader: pieces in, pieces out, and the minimal
// ISO/IEC 7816-4 cards behind the PSAM slots and the contactless field.
#include <gtest/gtest.h>

#include "sim_process.h"

using namespace simtest;

namespace {

// Sends APDUs through the simulated reader's HID path and checks the answers as well as how they
// are cut into reports. Each test has a simulator process of its own and one connection to it,
// while sim.Control works beside that connection to queue answers or take a card away. Transfer
// cuts a command into pieces, then fetches answer pieces until a final flag or a nonzero status. A
// module must first be reset with 0x2F and the contactless card activated with 0x33, else the APDU
// gets 0x8B. Statuses are byte 7 of a report, with -1 for no answer.
int StatusOf(const std::optional<Report>& answer) { return answer ? (*answer)[7] : -1; }

class SimApdu : public ::testing::Test {
 protected:
  // Sends `apdu` in pieces of 48 bytes (flag 4 when it fits one), then fetches every
  // answer piece with `next`. Returns the flags of the answer pieces; `response`
  // collects their bytes without flags and the whole piece's trailing byte.
  std::vector<int> Transfer(std::uint8_t piece, std::uint8_t next, const Bytes& apdu,
                            Bytes& response) {
    std::optional<Report> answer;
    if (apdu.size() < 48) {
      Bytes payload{4};
      payload.insert(payload.end(), apdu.begin(), apdu.end());
      answer = hid.Exchange(piece, payload);
    } else {
      std::size_t offset = 0;
      while (true) {
        const std::size_t take = std::min<std::size_t>(48, apdu.size() - offset);
        // The first piece can never be the last one, so this branch sends at least two. 200 bytes
        // go as four pieces of 48 flagged 1, 2, 2, 2 and one of 8 flagged 3.
        const bool last = apdu.size() - offset <= 48 && offset > 0;
        Bytes payload{static_cast<std::uint8_t>(offset == 0 ? 1 : (last ? 3 : 2))};
        payload.insert(payload.end(), apdu.begin() + static_cast<std::ptrdiff_t>(offset),
                       apdu.begin() + static_cast<std::ptrdiff_t>(offset + take));
        answer = hid.Exchange(piece, payload);
        offset += take;
        if (last) break;
        EXPECT_EQ(StatusOf(answer), 0);
        EXPECT_TRUE(AnswerData(*answer).empty()) << "first and middle pieces answer no data";
      }
    }
    std::vector<int> flags;
    response.clear();
    // Flags 1 and 2 promise another piece, others end the loop. A refusal is recorded as its
    // negative status, so 0x8B shows up as -0x8B beside any flags already collected.
    while (StatusOf(answer) == 0) {
      Bytes data = AnswerData(*answer);
      flags.push_back(data.at(0));
      if (data[0] == 4) data.pop_back();
      response.insert(response.end(), data.begin() + 1, data.end());
      if (data[0] != 1 && data[0] != 2) break;
      answer = hid.Exchange(next);
    }
    if (StatusOf(answer) != 0) flags.push_back(-StatusOf(answer));
    return flags;
  }

  // A failed ASSERT leaves only this helper; the calling test goes on.
  void ActivateRf() {
    const auto ats = hid.Exchange(0x33);
    ASSERT_EQ(StatusOf(ats), 0);
    ASSERT_FALSE(AnswerData(*ats).empty());
  }

  // Members are built in this order, and the connection needs the running simulator's path.
  SimProcess sim;
  HidConnection hid{sim.HidPath()};
};

TEST_F(SimApdu, PsamSlotChallengeAndFiles) {
  EXPECT_EQ(StatusOf(hid.Exchange(0x30, {2})), 0x8A) << "slot 2 is empty";
  EXPECT_EQ(StatusOf(hid.Exchange(0x30, {9})), 0x82);
  ASSERT_EQ(StatusOf(hid.Exchange(0x30, {1})), 0);
  Bytes response;
  EXPECT_EQ(Transfer(0x31, 0x32, Hex("0084000008"), response), std::vector<int>{-0x8B})
      << "no APDU before the module's reset";
  const auto atr = hid.Exchange(0x2F, {1});
  ASSERT_EQ(StatusOf(atr), 0);
  EXPECT_EQ(AnswerData(*atr)[0], 0x3B);

  EXPECT_EQ(Transfer(0x31, 0x32, Hex("0084000008"), response), std::vector<int>{4});
  ASSERT_EQ(response.size(), 10u);
  EXPECT_EQ(ToHex(Bytes(response.end() - 2, response.end())), "9000");

  struct Case {
    const char* apdu;
    const char* response;
  };
  // The rows share the card's state, so their order matters: both reads use the file selected in
  // the second row. It holds six bytes, so eight asked for at offset 4 give only 3456 and the
  // warning 6282.
  const Case cases[] = {
      {"00a4000c023f00", "9000"},
      {"00a4000c020016", "9000"},
      {"00b0000006", "0000001234569000"},
      {"00b0000408", "34566282"},  // past the end of the file
      {"00a4000c027777", "6a82"},
      {"00ca000000", "6d00"},
      {"80b0000001", "6e00"},
      {"00a40000", "6700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apdu);
    EXPECT_EQ(Transfer(0x31, 0x32, Hex(c.apdu), response), std::vector<int>{4});
    EXPECT_EQ(ToHex(response), c.response);
  }
}

TEST_F(SimApdu, LongCommandArrivesWhole) {
  ASSERT_EQ(StatusOf(hid.Exchange(0x30, {1})), 0);
  ASSERT_EQ(StatusOf(hid.Exchange(0x2F, {1})), 0);
  Bytes apdu{0x80, 0xFA, 0x00, 0x00, 195};
  for (int i = 0; i < 195; ++i) apdu.push_back(static_cast<std::uint8_t>(i));
  ASSERT_EQ(apdu.size(), 200u);
  // The queued answer stands in for the card's own, which refuses class 80 with 6e00, so only the
  // delivery of the command is tested.
  sim.Control("apdu psam 1 queue 9000");
  Bytes response;
  EXPECT_EQ(Transfer(0x31, 0x32, apdu, response), std::vector<int>{4});
  EXPECT_EQ(ToHex(response), "9000");
  EXPECT_EQ(sim.Control("apdu psam 1 last"), "ok " + ToHex(apdu));

  EXPECT_EQ(StatusOf(hid.Exchange(0x31, {2, 0x00})), 0x8D) << "a middle piece with no first";
  EXPECT_EQ(StatusOf(hid.Exchange(0x32)), 0x8E) << "nothing left to fetch";
}

TEST_F(SimApdu, LongAnswersGoInPiecesOfAtMostOneReport) {
  ActivateRf();
  struct Case {
    std::size_t size;  // response bytes, status word included
    std::vector<int> flags;
  };
  // Once an answer is split, the counts fit pieces of 48 bytes: 96 takes two, 97 a third, and 258
  // five full ones and 18 bytes more.
  const Case cases[] = {
      {2, {4}},
      {54, {4}},  // flag, 54 bytes and the trailing byte fill the 56 data bytes
      {55, {1, 3}},
      {96, {1, 3}},
      {97, {1, 2, 3}},
      {258, {1, 2, 2, 2, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes queued(c.size);
    for (std::size_t i = 0; i < c.size; ++i) queued[i] = static_cast<std::uint8_t>(i * 7 + 1);
    ASSERT_EQ(sim.Control("apdu rf queue " + ToHex(queued)), "ok");
    Bytes response;
    EXPECT_EQ(Transfer(0x34, 0x35, Hex("00b0000000"), response), c.flags);
    EXPECT_EQ(response, queued);
  }
}

TEST_F(SimApdu, ContactlessCardReadsAWholeFile) {
  EXPECT_EQ(StatusOf(hid.Exchange(0x34, {4, 0x00, 0x84, 0x00, 0x00, 0x08})), 0x8B);
  ActivateRf();
  Bytes response;
  ASSERT_EQ(Transfer(0x34, 0x35, Hex("00a4000c020018"), response), std::vector<int>{4});
  ASSERT_EQ(ToHex(response), "9000");
  // Le 00 asks for up to 256 bytes, but the file has 240. These fill five pieces, which leaves the
  // status word alone in the sixth.
  EXPECT_EQ(Transfer(0x34, 0x35, Hex("00b0000000"), response),
            (std::vector<int>{1, 2, 2, 2, 2, 3}));
  ASSERT_EQ(response.size(), 242u);
  for (std::size_t i = 0; i < 240; ++i) ASSERT_EQ(response[i], i);
  EXPECT_EQ(ToHex(Bytes(response.end() - 2, response.end())), "9000");

  // A challenge of 256 bytes: the longest answer a card gives.
  EXPECT_EQ(Transfer(0x34, 0x35, Hex("0084000000"), response).size(), 6u);
  EXPECT_EQ(response.size(), 258u);

  ASSERT_EQ(StatusOf(hid.Exchange(0x37)), 0);  // field off
  EXPECT_EQ(StatusOf(hid.Exchange(0x34, {4, 0x00, 0x84, 0x00, 0x00, 0x08})), 0x8B);
  sim.Control("cpu remove");
  EXPECT_EQ(StatusOf(hid.Exchange(0x33)), 0x8C);
}

}  // namespace
