// The reader link under faults that cost a wait or change the station: unplugging,
// cards taken away between exchanges, lost and late answers in chained APDUs.
#include <chrono>
#include <cstring>
#include <future>

#include "apdu_pieces.h"
#include "corvex_fixture.h"
#include "fault_tally.h"

namespace faulttest {
namespace {

using simtest::Bytes;
using simtest::ToHex;

constexpr char kGroup[] = "reader-link";
constexpr std::uint8_t kUnwritten = 0xEE;
constexpr std::uint8_t kUnwrittenLength = 0xFF;
constexpr auto kCallBound = std::chrono::seconds(10);  // the library's own wait is 3 s
const unsigned char kTransport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Bytes Pattern(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return bytes;
}

struct Answer {
  int result = -1;
  unsigned char length = kUnwrittenLength;
  unsigned char bytes[256];
  Answer() { std::memset(bytes, kUnwritten, sizeof bytes); }
  Bytes Data() const { return Bytes(bytes, bytes + (length == kUnwrittenLength ? 0 : length)); }
};

class ReaderLinkFaults : public CorvexFaults {
 protected:
  void SetUp() override {
    CorvexFaults::SetUp();
    Answer atr;
    ASSERT_EQ(CORVEX(PSAM_Select)(1), 0);
    ASSERT_EQ(CORVEX(PSAM_RATS)(1, &atr.length, atr.bytes), 0);
  }
  void Fault(const std::string& text) {
    Control("fault " + text);
    CountFault(kGroup, text);
  }
  int Counted(int result) {
    CountResult(kGroup, result);
    return result;
  }
  static Answer Psam(const Bytes& apdu) {
    Answer answer;
    answer.result = CORVEX(PSAM_SendData)(static_cast<int>(apdu.size()), apdu.data(),
                                          &answer.length, answer.bytes);
    return answer;
  }
  static Answer Rf(const Bytes& apdu) {
    Answer answer;
    answer.result = CORVEX(RF_SC_SendData)(static_cast<int>(apdu.size()), apdu.data(),
                                           &answer.length, answer.bytes);
    return answer;
  }
  // A clean long PSAM APDU with a long queued response: the channel and the card agree.
  void CleanPsamApdu(std::uint8_t seed) {
    const Bytes apdu = Pattern(150, seed);
    Bytes response = Pattern(200, static_cast<std::uint8_t>(seed + 1));
    response.insert(response.end(), {0x90, 0x00});
    Control("apdu psam 1 queue " + ToHex(response));
    const Answer answer = Psam(apdu);
    EXPECT_EQ(Counted(answer.result), 0);
    EXPECT_EQ(answer.Data(), response);
    EXPECT_EQ(sim.Control("apdu psam 1 last"), "ok " + ToHex(apdu));
  }
  // Runs `call` on a thread of its own; once the simulator has seen `requests` more
  // requests, does `meanwhile` (the answer to the last of them is late), then waits for
  // the call within a bound.
  template <typename Call>
  Answer WhileWaiting(unsigned long requests, const std::string& meanwhile, Call call) {
    const unsigned long base = Requests();
    std::future<Answer> running = std::async(std::launch::async, call);
    EXPECT_TRUE(simtest::WaitFor([&] { return Requests() >= base + requests; },
                                 std::chrono::seconds(3)));
    Control(meanwhile);
    EXPECT_EQ(running.wait_for(kCallBound), std::future_status::ready) << "the call hangs";
    return running.get();
  }
};

TEST_F(ReaderLinkFaults, UnplugWithTheReaderStillGoneNeedsANewOpen) {
  Control("reader unplug");
  CountFault(kGroup, "unplug");
  EXPECT_EQ(Counted(CORVEX(Beeps)(40)), 94) << "the write fails once";
  EXPECT_EQ(Counted(CORVEX(Beeps)(40)), 92) << "the search found nothing";
  EXPECT_EQ(Counted(CORVEX(Beeps)(40)), 92);
  Control("reader plug");
  EXPECT_EQ(Counted(CORVEX(Beeps)(40)), 92) << "back only through a new open";
  ASSERT_EQ(CORVEX(OpenUsb)(0), 0);
  EXPECT_EQ(Counted(CORVEX(Beeps)(40)), 0);
}

TEST_F(ReaderLinkFaults, UnplugBetweenPiecesOfAChainedApdu) {
  const Bytes apdu = Pattern(150, 0x31);
  Bytes response = Pattern(200, 0x44);
  response.insert(response.end(), {0x90, 0x00});
  Control("apdu psam 1 queue " + ToHex(response));
  Fault("after 1 late 1000");  // the second command piece's answer is late ...
  CountFault(kGroup, "unplug");  // ... and the reader goes while the library waits for it
  const Answer cut = WhileWaiting(2, "reader unplug", [&] { return Psam(apdu); });
  EXPECT_EQ(Counted(cut.result), 17);
  EXPECT_EQ(cut.length, kUnwrittenLength);

  Control("reader plug");
  EXPECT_EQ(Counted(CORVEX(Beeps)(40)), 94) << "the old handle's write fails and the search finds it";
  EXPECT_EQ(Counted(CORVEX(Beeps)(40)), 0);
  // The response queued for the cut APDU is still waiting on the card.
  const Answer again = Psam(apdu);
  EXPECT_EQ(Counted(again.result), 0);
  EXPECT_EQ(again.Data(), response);
  CleanPsamApdu(0x52);
}

TEST_F(ReaderLinkFaults, M1CardTakenAwayBetweenAuthenticationAndRead) {
  unsigned int serial = 0;
  ASSERT_EQ(CORVEX(M1_SearchCard)(0, &serial), 0);
  ASSERT_EQ(CORVEX(M1_DirectAuthKey)(0, 1, kTransport), 0);
  Control("m1 remove");
  CountFault(kGroup, "m1-remove");
  unsigned char back[16];
  std::memset(back, kUnwritten, sizeof back);
  EXPECT_EQ(Counted(CORVEX(M1_ReadCard)(4, back)), 0x83) << "the reader's own no-card status";
  EXPECT_EQ(Bytes(back, back + 16), Bytes(16, kUnwritten));

  Control("m1 present");
  ASSERT_EQ(CORVEX(M1_SearchCard)(0, &serial), 0);
  ASSERT_EQ(CORVEX(M1_DirectAuthKey)(0, 1, kTransport), 0);
  ASSERT_EQ(Counted(CORVEX(M1_ReadCard)(4, back)), 0);
  EXPECT_EQ(sim.Control("m1 block 4"), "ok " + ToHex(Bytes(back, back + 16)));
}

TEST_F(ReaderLinkFaults, ContactlessCardTakenAwayBetweenPieces) {
  Bytes longSelect{0x00, 0xA4, 0x00, 0x00, 115};
  const Bytes filler = Pattern(115, 0x10);
  longSelect.insert(longSelect.end(), filler.begin(), filler.end());
  const Bytes read{0x00, 0xB0, 0x00, 0x00, 0xF0};
  Bytes file;
  for (int i = 0; i < 240; ++i) file.push_back(static_cast<std::uint8_t>(i));
  const struct {
    const char* name;
    Bytes apdu;
    int lateExchange;     // the card goes while this exchange's answer is on its way
    Bytes gathered;       // what the answer holds when the next exchange fails
    bool lengthWritten;
  } cases[] = {
      {"between command pieces", longSelect, 0, {}, false},
      {"between answer pieces", read, 1, Bytes(file.begin(), file.begin() + 2 * kPieceBytes), true},
  };
  static_assert(CommandPieces(120) == 3 && AnswerPieces(242) == 6);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer ats;
    ASSERT_EQ(CORVEX(RF_SC_RATS)(&ats.length, ats.bytes), 0);
    ASSERT_EQ(Rf({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x18}).result, 0);
    Fault("after " + std::to_string(c.lateExchange) + " late 400");
    CountFault(kGroup, "cpu-remove");
    const Answer cut = WhileWaiting(static_cast<unsigned long>(c.lateExchange) + 1, "cpu remove",
                                    [&] { return Rf(c.apdu); });
    EXPECT_EQ(Counted(cut.result), 0x8C) << "no contactless card";
    if (c.lengthWritten) {
      EXPECT_EQ(cut.Data(), c.gathered);
    } else {
      EXPECT_EQ(cut.length, kUnwrittenLength);
    }

    Control("cpu present");
    ASSERT_EQ(Counted(CORVEX(RF_SC_RATS)(&ats.length, ats.bytes)), 0);
    EXPECT_EQ(ats.bytes[0], ats.length) << "the ATS begins with its own length";
    ASSERT_EQ(Rf({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x18}).result, 0);
    const Answer whole = Rf(read);
    EXPECT_EQ(Counted(whole.result), 0);
    ASSERT_EQ(whole.length, 242);
    EXPECT_EQ(Bytes(whole.bytes, whole.bytes + 240), file);
  }
}

TEST_F(ReaderLinkFaults, ADroppedMiddlePieceCostsTheWaitAndNothingElse) {
  Fault("after 1 drop");
  const Answer lost = Psam(Pattern(150, 0x61));
  EXPECT_EQ(Counted(lost.result), 17);
  EXPECT_EQ(lost.length, kUnwrittenLength);
  CleanPsamApdu(0x62);
}

TEST_F(ReaderLinkFaults, ALateContinuationPieceIsNeverTakenByTheNextApdu) {
  const Bytes apdu = Pattern(150, 0x71);
  Bytes response = Pattern(200, 0x72);
  response.insert(response.end(), {0x90, 0x00});
  Control("apdu psam 1 queue " + ToHex(response));
  // Four command pieces, then the second continuation leaves after the 3000 ms wait.
  Fault("after " + std::to_string(CommandPieces(apdu.size()) + 1) + " late 3500");
  const Answer late = Psam(apdu);
  EXPECT_EQ(Counted(late.result), 17);
  EXPECT_EQ(late.Data(), Bytes(response.begin(), response.begin() + 2 * kPieceBytes))
      << "what came before the late piece";

  // The late continuation comes in while the link makes sure of the reader before the
  // next APDU: it is dropped, and the next APDU gets its own response.
  CleanPsamApdu(0x74);
}

}  // namespace
}  // namespace faulttest
