/*
 * Runs the test workloads through Corvex and Marlex. For each library a send function returns the
 * library's result and fills the answer only on success; RunOnce takes it, chooses the APDU and
 * counts the outcome. PrepareCardThroughCorvex has to come before either caller is used, because
 * neither of them activates the card or selects a file. The two cycles open, use and close a
 * library without touching the card setup.
 */
#include "Corvex.h"
#include "callers.h"
#include "corvex_library.h"
#include "marlex_library.h"

#include <gtest/gtest.h>

namespace sharingtest {
namespace {

// Marlex.h declares Corvex's names with a session argument: its exports are typed here.
using MarlexSession = void*;
using MarlexOpen = MarlexSession(STATION_CALL*)();
using MarlexClose = int(STATION_CALL*)(MarlexSession);
using MarlexBeeps = int(STATION_CALL*)(MarlexSession, int);
using MarlexSend = int(STATION_CALL*)(MarlexSession, int, const unsigned char*, unsigned char*,
                                      unsigned char*);

template <typename F>
F Marlex(const char* name) {
  // F is not checked against the name at compile time, so each pointer type above has to match the
  // export it is used with.
  return readertest::MarlexExport<F>(name);
}

}  // namespace

int SendThroughCorvex(const Bytes& apdu, Bytes& answer) {
  unsigned char length = 0, buffer[256] = {};
  const int result =
      CORVEX(RF_SC_SendData)(static_cast<int>(apdu.size()), apdu.data(), &length, buffer);
  // The length is a single byte, so at most 255 bytes are copied from the buffer. After a failure
  // the answer keeps what it held, which is nothing when RunOnce calls.
  if (result == 0) answer.assign(buffer, buffer + length);
  return result;
}

void PrepareCardThroughCorvex() {
  ASSERT_EQ(CORVEX(OpenUsb)(0), 0);
  unsigned char length = 0, ats[256] = {};
  ASSERT_EQ(CORVEX(RF_SC_RATS)(&length, ats), 0);
  for (const Bytes& select : SelectEf15()) {
    Bytes answer;
    ASSERT_EQ(SendThroughCorvex(select, answer), 0);
    ASSERT_GE(answer.size(), 2u);
    ASSERT_EQ(answer[answer.size() - 2], 0x90);
  }
}

Caller CorvexCaller(Work work) {
  return [work](unsigned i, Tally& tally) { RunOnce(work, SendThroughCorvex, i, tally); };
}

Caller MarlexCaller(Work work) {
  const MarlexSession session = Marlex<MarlexOpen>("OpenUsb")();
  EXPECT_NE(session, nullptr);
  const auto send = Marlex<MarlexSend>("RF_SC_SendData");
  // Captured by value, because the returned caller runs after this function has ended and still
  // needs the session and the export.
  const Sender sender = [=](const Bytes& apdu, Bytes& answer) {
    unsigned char length = 0, buffer[256] = {};
    const int result = send(session, static_cast<int>(apdu.size()), apdu.data(), &length, buffer);
    if (result == 0) answer.assign(buffer, buffer + length);
    return result;
  };
  return [=](unsigned i, Tally& tally) { RunOnce(work, sender, i, tally); };
}

OpenUseClose CorvexCycle() {
  return {[] {
            CORVEX(OpenUsb)(0);
            unsigned char record[30];
            CORVEX(ReadStatus)(record);
            CORVEX(CloseUsb)();
          },
          [] {
            unsigned char record[30];
            // The chain stops at the first step that fails, but the close below runs either way.
            const bool ok = CORVEX(OpenUsb)(0) == 0 && CORVEX(ReadStatus)(record) == 0;
            CORVEX(CloseUsb)();
            return ok;
          }};
}

OpenUseClose MarlexCycle() {
  return {[] {
            const MarlexSession session = Marlex<MarlexOpen>("OpenUsb")();
            Marlex<MarlexBeeps>("Beeps")(session, 1);
            Marlex<MarlexClose>("CloseUsb")(session);
          },
          [] {
            const MarlexSession session = Marlex<MarlexOpen>("OpenUsb")();
            const bool ok = session != nullptr && Marlex<MarlexBeeps>("Beeps")(session, 1) == 0;
            Marlex<MarlexClose>("CloseUsb")(session);
            return ok;
          }};
}

}  // namespace sharingtest
