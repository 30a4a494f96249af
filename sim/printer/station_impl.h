// The inside of PrinterStation, shared by its serving loop and its control commands.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "printer_queue.h"
#include "printer_station.h"
#include "bus/transport.h"

namespace sim::printer {

struct PrinterStation::Impl {
  Impl(std::filesystem::path busDir, bus::Forms busForms)
      : bus(std::move(busDir)), forms(busForms) {}

  // Under `mutex`. Adds a queue of the given model type; error text or empty.
  std::string AddQueue(const std::string& name, const std::string& type);
  PrinterQueue* FindQueue(std::string_view name);
  void Wake();
  void Serve();

  // Under `mutex`: one control command (words after "printer").
  std::string Control(const std::vector<std::string>& words);

  std::filesystem::path bus;
  bus::Forms forms;
  std::mutex mutex;
  std::vector<std::unique_ptr<PrinterQueue>> queues;
  int nextSlot = 0;  // slots are never reused, so a queue's status device keeps its place
  bus::net::Waker wake;
  std::thread loop;
  bool running = false;
  bool stopping = false;
};

}  // namespace sim::printer
