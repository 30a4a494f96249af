// One spooler queue on the bus: the printer behind it, its port-side software, device
// context and USB status device, their sockets and files, and the faults a test may set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "printer_state.h"
#include "bus/transport.h"

namespace sim::printer {

enum class Channel { Port, Gdi, Status };

// Windows error codes the port and device context answer with.
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorFilenameTooLong = 206;

struct QueueFaults {
  std::optional<std::uint32_t> portFail;      // every query fails with this status
  std::optional<std::uint32_t> portFailNext;  // the next query fails with this status
  std::optional<std::string> portNextAnswer;  // the next query gets these bytes instead
  std::optional<std::uint32_t> gdiFail;
  bool statusSilent = false;
  std::optional<std::string> statusNextAnswer;
};

class PrinterQueue {
 public:
  // Creates the queue's folder, registry keys and status device entry, and listens.
  static std::unique_ptr<PrinterQueue> Create(const std::filesystem::path& bus,
                                              const bus::Forms& forms, const std::string& name,
                                              const PrinterModel& model, int slot,
                                              std::string& error);
  // Removes what Create made; the serving loop closes the connections.
  ~PrinterQueue();
  PrinterQueue(const PrinterQueue&) = delete;
  PrinterQueue& operator=(const PrinterQueue&) = delete;

  // One message in; the answer to send back, or nullopt for none.
  std::optional<std::vector<std::uint8_t>> Handle(Channel channel,
                                                  std::span<const std::uint8_t> message);
  // A message too long to take in whole.
  std::optional<std::vector<std::uint8_t>> HandleTooLong(Channel channel);

  // Shared with the serving loop, which may hold one a moment after the queue went.
  struct Endpoint {
    std::shared_ptr<bus::Endpoint> endpoint;
    Channel channel;
  };
  const std::vector<Endpoint>& endpoints() const { return endpoints_; }

  // The driver file: the host can read the queue's driver information while it exists.
  bool SetDriverPresent(bool present, std::string& error);
  // Drops all printer state back to a fresh printer of the same model.
  void ResetPrinter();
  // The duplex word of the queue's device mode file as it is now.
  std::optional<int> Duplex() const;

  const std::string& name() const { return name_; }
  int slot() const { return slot_; }
  std::string instanceId() const;
  PrinterState& printer() { return printer_; }
  QueueFaults& faults() { return faults_; }
  const std::string& lastDrawOutcome() const { return lastDrawOutcome_; }

 private:
  PrinterQueue(std::filesystem::path bus, std::string name, const PrinterModel& model, int slot);
  bool Build(const bus::Forms& forms, std::string& error);

  std::vector<std::uint8_t> OnPort(std::span<const std::uint8_t> message);
  std::vector<std::uint8_t> OnGdi(std::span<const std::uint8_t> message);
  std::optional<std::vector<std::uint8_t>> OnStatus(std::span<const std::uint8_t> message);

  std::filesystem::path bus_;
  std::string name_;
  int slot_;
  PrinterState printer_;
  QueueFaults faults_;
  std::string lastDrawOutcome_ = "-";
  std::vector<Endpoint> endpoints_;
};

// Control texts: "\xNN", "\e", "\r", "\n", "\0" and "\\" stand for their bytes.
std::string Unescape(std::string_view text);

}  // namespace sim::printer
