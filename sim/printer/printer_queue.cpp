/*
 * Plays one spooler queue: it lays down the queue's files and registry values, opens its three
 * sockets, and answers the messages that arrive on them. Create runs Build, and the destructor
 * undoes even a half-finished Build. Handle passes a message to the method for its channel, which
 * looks at the faults set by a test before it touches the printer state. Port and drawing answers
 * start with a four-byte status, while the status device answers in raw bytes.
 */
#include "printer_queue.h"


#include <algorithm>
#include <cstring>

#include "bus_layout.h"
#include "printer_commands.h"
#include "utf16.h"
#include "value_name.h"

namespace sim::printer {
namespace {

// The status goes first, low byte first, whatever the machine's own byte order: 206 becomes CE 00
// 00 00, then the data follows.
std::vector<std::uint8_t> Status(std::uint32_t status, std::string_view data = {}) {
  std::vector<std::uint8_t> out(4 + data.size());
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(status >> (8 * i));
  std::copy(data.begin(), data.end(), out.begin() + 4);
  return out;
}

// Port answers are value data holding a text with its terminating zero byte.
std::vector<std::uint8_t> TextValue(std::string_view text) {
  std::vector<std::uint8_t> out = Status(0, text);
  out.push_back(0);
  return out;
}

// Reads four bytes, low byte first, without a bounds check, so the caller must have made sure they
// exist. The shifts are done unsigned and converted at the end: FF FF FF FF gives -1.
std::int32_t Int32At(std::span<const std::uint8_t> b, std::size_t at) {
  const std::uint32_t v = static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                          (static_cast<std::uint32_t>(b[at + 2]) << 16) |
                          (static_cast<std::uint32_t>(b[at + 3]) << 24);
  return static_cast<std::int32_t>(v);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case 'e': out += '\x1b'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      case 'x':
        // Here i stands on the x, and both digits must lie within the text: \x1B has size 4 and i
        // = 1, so i + 2 = 3 still fits. Without two hex digits the case falls through and the
        // backslash and x stay as written.
        if (i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
          out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
          i += 2;
          break;
        }
        [[fallthrough]];
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

PrinterQueue::PrinterQueue(std::filesystem::path bus, std::string name, const PrinterModel& model,
                           int slot)
    : bus_(std::move(bus)), name_(std::move(name)), slot_(slot), printer_(model, slot + 1) {}

std::unique_ptr<PrinterQueue> PrinterQueue::Create(const std::filesystem::path& bus,
                                                   const bus::Forms& forms,
                                                   const std::string& name,
                                                   const PrinterModel& model, int slot,
                                                   std::string& error) {
  if (const std::string problem = layout::QueueNameProblem(name); !problem.empty()) {
    error = problem;
    return nullptr;
  }
  std::unique_ptr<PrinterQueue> queue(new PrinterQueue(bus, name, model, slot));
  if (!queue->Build(forms, error)) return nullptr;  // the destructor removes what was made
  return queue;
}

bool PrinterQueue::Build(const bus::Forms& forms, std::string& error) {
  const PrinterModel& model = *printer_.model;
  const auto dir = layout::QueueDir(bus_, name_);
  const auto key = layout::RegistryQueueKey(bus_, name_);
  std::error_code ec;
  for (const auto& folder : {dir, key / "pnpdata", key / "printerdriverdata", layout::UsbDir(bus_)}) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      error = "cannot create " + folder.string() + ": " + ec.message();
      return false;
    }
  }
  // The first three characters of the entry name give way to USB, so the port name and the device
  // entry share the rest.
  const std::string port = "USB" + layout::UsbEntryName(slot_).substr(3);
  const std::string driver = "Sim Card Printer " + std::to_string(model.code);
  const std::string location = layout::LocationText(slot_);
  // The chain stops at the first write that fails, and Create then gives up the queue.
  if (!layout::WriteFileAtomic(dir / "devmode", layout::DefaultDevMode(name_, model), error) ||
      !SetDriverPresent(true, error) ||
      !layout::WriteFileAtomic(key / layout::ValueFileName("Name"), layout::RegistryString(name_), error) ||
      !layout::WriteFileAtomic(key / layout::ValueFileName("Port"), layout::RegistryString(port), error) ||
      !layout::WriteFileAtomic(key / layout::ValueFileName("Printer Driver"), layout::RegistryString(driver), error) ||
      !layout::WriteFileAtomic(key / "pnpdata" / layout::ValueFileName("DeviceInstanceId"),
                               layout::RegistryString(instanceId()), error) ||
      !layout::WriteFileAtomic(layout::UsbDir(bus_) / (layout::UsbEntryName(slot_) + ".location"),
                               std::vector<std::uint8_t>(location.begin(), location.end()), error)) {
    return false;
  }
  // Sockets come after the files, so a host that can connect finds the device mode, driver file
  // and registry values already there.
  const std::pair<std::filesystem::path, Channel> sockets[] = {
      {dir / "port", Channel::Port},
      {dir / "gdi", Channel::Gdi},
      {layout::UsbDir(bus_) / layout::UsbEntryName(slot_), Channel::Status},
  };
  for (const auto& [path, channel] : sockets) {
    std::shared_ptr<bus::Endpoint> endpoint =
        bus::Endpoint::Open(path, forms, bus::Framing::kMessages, error);
    if (!endpoint) return false;
    endpoints_.push_back({std::move(endpoint), channel});
  }
  return true;
}

// Runs after a failed Build too, so errors from removing things that were never made are ignored.
// Clearing endpoints_ drops just this queue's share; the serving loop may still hold one, which is
// why the endpoints are told to remove their files first.
PrinterQueue::~PrinterQueue() {
  for (const Endpoint& e : endpoints_) e.endpoint->RemoveFiles();
  endpoints_.clear();
  std::error_code ec;
  const std::string entry = layout::UsbEntryName(slot_);
  std::filesystem::remove(layout::UsbDir(bus_) / (entry + ".location"), ec);
  std::filesystem::remove_all(layout::QueueDir(bus_, name_), ec);
  std::filesystem::remove_all(layout::RegistryQueueKey(bus_, name_), ec);
}

std::string PrinterQueue::instanceId() const { return layout::InstanceId(slot_, *printer_.model); }

bool PrinterQueue::SetDriverPresent(bool present, std::string& error) {
  const auto path = layout::QueueDir(bus_, name_) / "driver";
  if (!present) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return true;
  }
  const std::string text = "Sim Card Printer " + std::to_string(printer_.model->code);
  return layout::WriteFileAtomic(path, std::vector<std::uint8_t>(text.begin(), text.end()), error);
}

// The serial number survives, being read before the old state is overwritten, and so do the files
// and sockets. Pending faults are cleared as well.
void PrinterQueue::ResetPrinter() {
  printer_ = PrinterState(*printer_.model, printer_.serial);
  faults_ = {};
  lastDrawOutcome_ = "-";
}

// Reads the file anew on each call, so a change made on disk shows at once; an unreadable file
// gives nullopt.
std::optional<int> PrinterQueue::Duplex() const {
  const auto bytes = layout::ReadFile(layout::QueueDir(bus_, name_) / "devmode");
  return bytes ? layout::DuplexWord(*bytes) : std::nullopt;
}

// Port and drawing faults are not looked at here. The status channel is given an empty message,
// which cannot equal the request and so ends in the command error unless a status fault comes
// first.
std::optional<std::vector<std::uint8_t>> PrinterQueue::HandleTooLong(Channel channel) {
  if (channel == Channel::Port) return Status(kErrorFilenameTooLong);
  if (channel == Channel::Gdi) return Status(kErrorInvalidParameter);
  return OnStatus({});
}

std::optional<std::vector<std::uint8_t>> PrinterQueue::Handle(
    Channel channel, std::span<const std::uint8_t> message) {
  switch (channel) {
    case Channel::Port: return OnPort(message);
    case Channel::Gdi: return OnGdi(message);
    case Channel::Status: return OnStatus(message);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> PrinterQueue::OnPort(std::span<const std::uint8_t> message) {
  // The one-time fault goes before the lasting one: with both set, the next query gets
  // portFailNext and later ones portFail. A prepared answer is used after the name has been
  // decoded, so a failed or undecodable query does not use it up.
  if (faults_.portFailNext) {
    const std::uint32_t status = *faults_.portFailNext;
    faults_.portFailNext.reset();
    return Status(status);
  }
  if (faults_.portFail) return Status(*faults_.portFail);
  const auto name = DecodeValueName(message);
  if (!name) return Status(kErrorInvalidParameter);

  // The command is remembered but not executed, so it changes nothing else in the printer.
  if (faults_.portNextAnswer) {
    printer_.Remember(Escaped(name->bytes));
    std::vector<std::uint8_t> out = TextValue(*faults_.portNextAnswer);
    faults_.portNextAnswer.reset();
    return out;
  }
  // The ID already ends in the zero byte that DeviceIdAnswer puts there, so it goes behind a bare
  // status; TextValue would add a second one.
  if (name->encoding == NameEncoding::DeviceId) {
    printer_.Remember(name->bytes);
    std::vector<std::uint8_t> out = Status(0);
    const auto id = DeviceIdAnswer(*printer_.model);
    out.insert(out.end(), id.begin(), id.end());
    return out;
  }
  return TextValue(
      ExecuteCommand(printer_, name->bytes, name->encoding == NameEncoding::Converted).text);
}

std::vector<std::uint8_t> PrinterQueue::OnGdi(std::span<const std::uint8_t> message) {
  // Two 32-bit coordinates, then UTF-16 text in two-byte units: 8 bytes mean an empty text, 9 are
  // refused. The Int32At calls below rely on this check.
  if (message.size() < 8 || (message.size() - 8) % 2 != 0) return Status(kErrorInvalidParameter);
  if (faults_.gdiFail) return Status(*faults_.gdiFail);
  const std::int32_t x = Int32At(message, 0);
  const std::int32_t y = Int32At(message, 4);
  const std::string text = Utf16ToUtf8(Utf16FromLeBytes(message.data() + 8, message.size() - 8));
  const Answer outcome = DrawText(printer_, text);
  lastDrawOutcome_ = "(" + std::to_string(x) + "," + std::to_string(y) + ") " + outcome.text;
  // Drawing only records into the job; an encoder fault shows up in the printer, not here.
  return Status(0);
}

std::optional<std::vector<std::uint8_t>> PrinterQueue::OnStatus(
    std::span<const std::uint8_t> message) {
  // Silence wins over a prepared answer and leaves it waiting until statusSilent is turned off.
  if (faults_.statusSilent) return std::nullopt;
  if (faults_.statusNextAnswer) {
    std::vector<std::uint8_t> out(faults_.statusNextAnswer->begin(), faults_.statusNextAnswer->end());
    faults_.statusNextAnswer.reset();
    return out;
  }
  static constexpr std::uint8_t kRequest[] = {0x1B, 'E', ' ', '2', '\r'};
  // The whole message must match; the request with even one extra byte gets the command error.
  if (message.size() == sizeof kRequest && std::equal(message.begin(), message.end(), kRequest)) {
    return printer_.StatusAnswer();
  }
  std::vector<std::uint8_t> out{0x10};
  const std::string_view error = "COMMAND ERROR";
  out.insert(out.end(), error.begin(), error.end());
  return out;
}

}  // namespace sim::printer
