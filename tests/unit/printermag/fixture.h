// A test with the printer library's platform replaced by fakes.
#pragma once

#include <gtest/gtest.h>

#include "KRTPrinter.h"
#include "fakes.h"
#include "printer/session/backend.h"
#include "printer/session/session.h"

namespace printermag_test {

// Each test gets its own fakes. SetUp hands their addresses to the library's shared hooks, and
// TearDown takes them back while the members still exist, so no hook is left pointing at a dead
// fake.
class PrinterFakes : public ::testing::Test {
 protected:
  void SetUp() override {
    printer::UseBackend(&spooler, &registry);
    printer::UseUsbPrint(&usbPrint);
    printer::UseDeviceContext(&deviceContext);
    printer::SetLastPrinterName("");
  }
  void TearDown() override {
    printer::UseBackend(nullptr, nullptr);
    printer::UseUsbPrint(nullptr);
    printer::UseDeviceContext(nullptr);
    printer::SetLastPrinterName("");
  }

  void* const handle = reinterpret_cast<void*>(0x5150);
  static constexpr int kSeriesA = 303;  // PrinterTypeA3
  static constexpr int kSeriesB = 414;  // PrinterTypeB4
  FakeSpooler spooler;
  FakeRegistry registry;
  FakeUsbPrint usbPrint;
  FakeDeviceContext deviceContext;
  // No test expects this value, so a call that stores no code is noticed.
  int result = -99;
};

}  // namespace printermag_test
