/*
 * Provokes printer faults and checks that each is reported and that the printer works again
 * afterwards. Every round picks one of three cases with equal chance, sets the fault through the
 * station, then calls once under it and once after it. One handle, opened before the loop, serves
 * all rounds.
 */
#include "printer_scenario.h"

#include "KRTPrinter.h"

namespace soak {
namespace {

constexpr char kQueue[] = "Card Printer A";

#define KRT_CALL(name) Export<decltype(&::name)>(library, #name)

}  // namespace

void PrinterPortFailures(Station& station, Random& random, Figures& figures, long count) {
  platform::LoadedLibrary& library = Load(KRTPRINTER_PATH);
  void* handle = nullptr;
  int type = 0, result = 0;
  if (KRT_CALL(KRTGetHandle)(&handle, kQueue, &type, &result) != 1) throw std::runtime_error("no printer");
  const std::string queue = std::string("printer ") + kQueue;
  // Under a fault the call must return something other than 1 and also leave result nonzero. As
  // result keeps its value between calls, a failure that leaves an old 0 there counts as wrong
  // too.
  const auto printCount = [&](bool shouldWork) {
    int counted = -1;
    const int ok = Timed(figures, kPrinterCallLimit,
                         [&] { return KRT_CALL(KRTPRNGetPrintCount)(handle, type, &counted, &result); });
    if (!shouldWork && (ok == 1 || result == 0)) ++figures[kWrongAccepted];  // a failure passed off as success
    return ok == 1 && result == 0 && counted >= 0;
  };
  const auto status = [&] {
    int value = -1;
    return Timed(figures, kPrinterCallLimit, [&] { return KRT_CALL(KRTPRNGetPrinterStatus)(&value); });
  };

  const Resources before = CountResources();
  for (long i = 0; i < count; ++i) {
    switch (std::uniform_int_distribution<int>(0, 2)(random)) {
      case 0:
        station.Control(queue + " port fail");
        printCount(false);
        station.Control(queue + " port ok");
        if (!printCount(true)) ++figures[kNotUsable];
        break;
      case 1:
        // No command clears this fault: the first call uses it up, and the second must already
        // succeed.
        station.Control(queue + " port fail-next");
        printCount(false);
        if (!printCount(true)) ++figures[kNotUsable];
        break;
      default:
        station.Control(queue + " status silent");
        if (status() != 0) ++figures[kWrongAccepted];
        station.Control(queue + " status on");
        if (status() != 1) ++figures[kNotUsable];
        break;
    }
    ++figures["printer_port_failures"];
  }
  CountResourcesAfter(before, figures);
  KRT_CALL(KRTCloseHandle)(handle, &result);
}

}  // namespace soak
