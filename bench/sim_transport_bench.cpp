// station-sim's two forms of the bus at the wire: one status request and its answer on
// a HID entry, over the socket file and over TCP (cookie, length framing), with no
// library in between. What the TCP form adds to a round trip through the simulator.
#include <benchmark/benchmark.h>

#include "platform/bus_tcp.h"
#include "platform/net.h"
#include "sim_process.h"

namespace {

namespace net = platform::net;
namespace tcp = platform::bus_tcp;

simtest::SimProcess& Sim() {
  static simtest::SimProcess sim({"--tcp"});
  return sim;
}

void BM_SimExchangeSocketForm(benchmark::State& state) {
  simtest::HidConnection hid(Sim().HidPath());
  const auto request = simtest::RequestFrame(0x01, {});
  for (auto _ : state) {
    if (!hid.Send(request) || !hid.Receive()) state.SkipWithError("exchange failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimExchangeSocketForm)->UseRealTime()->MinTime(1.0);

void BM_SimExchangeTcpForm(benchmark::State& state) {
  const auto cookie = tcp::ReadCookie(Sim().Bus());
  if (!cookie) state.SkipWithError("no cookie");
  net::Socket hid = tcp::ConnectEntry(Sim().HidPath() + ".tcp", cookie.value_or(tcp::Cookie{}),
                                      std::chrono::seconds(2));
  const auto request = simtest::RequestFrame(0x01, {});
  std::vector<std::uint8_t> answer;
  for (auto _ : state) {
    if (tcp::SendFrame(hid, request, std::chrono::seconds(2)) != net::Io::Done ||
        tcp::ReceiveFrame(hid, answer, std::chrono::seconds(2)) != net::Io::Done) {
      state.SkipWithError("exchange failed");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimExchangeTcpForm)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
