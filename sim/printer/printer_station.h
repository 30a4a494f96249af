// The simulated card printers of station-sim: spooler queues with their port-side
// software, the registry the spooler keeps, USB status devices and device contexts, all
// served on the virtual device bus.
//
// Default station (model codes are the printers' three-digit type codes):
//   "Card Printer A"  type A3 (code 303), dual-sided, magnetic encoder fitted
//   "Card Printer B"  type B4 (code 414), dual-sided, magnetic encoder fitted
//   "Card Printer C"  type C1 (code 521, in the device ID only), single-sided, no encoder
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bus/transport.h"

namespace sim::printer {

class PrinterStation {
 public:
  explicit PrinterStation(std::filesystem::path busDir, bus::Forms forms = {});
  ~PrinterStation();
  PrinterStation(const PrinterStation&) = delete;
  PrinterStation& operator=(const PrinterStation&) = delete;

  // Creates printers/, registry/ and usbprint/ under the bus directory with the default
  // printers and serves them on threads of its own until Stop().
  bool Start(std::string& error);
  void Stop();

  // Handles one control line whose first word is "printer"; returns the answer line
  // ("ok ..." or "error ...").
  std::string Control(const std::vector<std::string>& words);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim::printer
