/*
 * Talks to simulated printers over Unix sockets and runs their station inside the test process, on
 * a temporary folder of its own. A command is first turned into bytes in one of two encodings,
 * then sent as one message over a new connection to the queue's port, and the reply is split into
 * a 32-bit status and data. Drawing takes a similar path through the queue's gdi socket, while
 * control lines skip the sockets and call the station object directly. SetUp has to create the
 * folder and start the station before any of this works.
 */
#include "bus_client.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "printer/utf16.h"

namespace printersim {

SeqClient::SeqClient(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path must fit together with its terminating zero. Linux gives sun_path 108 bytes, so 107
  // characters are the most that can connect.
  if (text.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  // SOCK_SEQPACKET keeps message boundaries, so one send is one request and one recv is one whole
  // reply, with no length prefix needed.
  fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    // Marks the client as unconnected and keeps the destructor from closing the same descriptor
    // twice.
    fd_ = -1;
  }
}

SeqClient::~SeqClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool SeqClient::Send(const Bytes& message) {
  // MSG_NOSIGNAL turns a vanished peer into a false result; otherwise SIGPIPE could end the test
  // program.
  return ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(message.size());
}

// A timeout, a poll error, a closed peer and an empty message all come back as nullopt, so callers
// cannot tell them apart.
std::optional<Bytes> SeqClient::Receive(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
  // A message longer than this buffer would be cut, and its remainder lost with it.
  Bytes buffer(65536);
  const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (n <= 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

// The command's bytes are packed two to a 16-bit unit: "ABC" becomes 41 42 43 00, with the zero
// added only for an odd length.
Bytes StandardName(const std::string& command) {
  Bytes out(command.begin(), command.end());
  if (out.size() % 2 != 0) out.push_back(0);  // the high half of the last unit
  return out;
}

// Each byte becomes a 16-bit unit of its own, low half first: "AB" becomes 41 00 42 00. Bytes
// above 7F are widened one by one, not decoded as UTF-8.
Bytes ConvertedName(const std::string& command) {
  Bytes out;
  for (const char c : command) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

Bytes DeviceIdName() { return ConvertedName("GETDEVICEID"); }

// Cuts at the first zero byte. Without one, find gives npos and the whole answer is returned.
std::string PortAnswer::Text() const {
  std::string text(data.begin(), data.end());
  return text.substr(0, text.find('\0'));
}

const std::vector<std::string>& HostErrorTexts() {
  static const std::vector<std::string> texts{
      "PRINTER_MECHANICAL_ERROR", "BROKEN RIBBON", "TEMPERATURE", "MECHANICAL ERROR",
      "OUT OF CARD", "CARD_IN_ENCODER", "CARD_NOT_IN_ENCODER", "PRINT HEAD OPEN",
      "OUT OF RIBBON", "REMOVE RIBBON", "PARAMETERS ERROR", "INVALID_COORDINATES",
      "UNKNOWN_BARCODE", "UNKNOWN_TEXT", "COMMAND ERROR", "BARCODE_DATA_SYNTAX",
      "TEXT_DATA_SYNTAX", "GRAPHIC_DATA_SYNTAX", "GRAPHIC_IMAGE_INITIALIZATION",
      "GRAPHIC_IMAGE_MAXIMUM_WIDTH_EXCEEDED", "GRAPHIC_IMAGE_MAXIMUM_HEIGHT_EXCEEDED",
      "GRAPHIC_IMAGE_DATA_CHECKSUM_ERROR", "DATA_TRANSFER_TIME_OUT", "CHECK RIBBON",
      "INVALID MAGNETIC DATA", "MAG_ENCODER_WRITE", "READING ERROR", "MAG_ENCODER_MECHANICAL",
      "MAG_ENCODER_NOT_RESPONDING", "MAG_ENCODER_MISSING_OR_CARD_JAM", "ROTATION ERROR",
      "ENCODING ERROR", "MAGNETIC ERROR", "BLANK TRACK", "FLASH ERROR", "NO ACCESS",
      "SEQUENCE ERROR"};
  return texts;
}

// The match is case-sensitive and may lie anywhere, so "ERROR: MAG_ENCODER_NOT_RESPONDING" counts
// although the list holds only its second part.
bool HoldsErrorText(const std::string& text) {
  for (const auto& e : HostErrorTexts()) {
    if (text.find(e) != std::string::npos) return true;
  }
  return false;
}

Bytes PrinterSim::GdiText(std::int32_t x, std::int32_t y, const std::string& text) {
  Bytes m;
  for (const std::int32_t v : {x, y}) {
    // Coordinates go out low byte first: 258 becomes 02 01 00 00. The cast to unsigned lets a
    // negative value shift cleanly, so -1 becomes FF FF FF FF.
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
  }
  const Bytes units = sim::printer::Utf16LeBytes(sim::printer::Utf8ToUtf16(text), false);
  m.insert(m.end(), units.begin(), units.end());
  return m;
}

std::uint32_t PrinterSim::Draw(const std::string& queue, const Bytes& message) {
  SeqClient gdi(bus / "printers" / queue / "gdi");
  EXPECT_TRUE(gdi.Send(message));
  const auto reply = gdi.Receive();
  // All bits set stands for a missing reply or one that is not exactly four bytes long.
  if (!reply || reply->size() != 4) return 0xFFFFFFFF;
  return static_cast<std::uint32_t>((*reply)[0] | ((*reply)[1] << 8) | ((*reply)[2] << 16) | ((*reply)[3] << 24));
}

void PrinterSim::SetUp() {
  char pattern[] = "/tmp/psimXXXXXX";
  // mkdtemp replaces the X characters in `pattern` itself, which is why it is a writable array and
  // is read only afterwards.
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  bus = pattern;
  station = std::make_unique<sim::printer::PrinterStation>(bus);
  std::string error;
  ASSERT_TRUE(station->Start(error)) << error;
}

void PrinterSim::TearDown() {
  // The station goes first, so that it is no longer using the folder when the folder is removed.
  station.reset();
  std::error_code ec;
  std::filesystem::remove_all(bus, ec);
}

std::string PrinterSim::Control(const std::string& line) {
  std::vector<std::string> words{"printer"};
  std::istringstream in(line);
  // Splits at white space, so a queue name with spaces arrives as several words: "Card Printer A
  // state" gives four after "printer".
  for (std::string w; in >> w;) words.push_back(w);
  return station->Control(words);
}

PortAnswer PrinterSim::Query(const std::string& queue, const Bytes& name) {
  SeqClient client(bus / "printers" / queue / "port");
  EXPECT_TRUE(client.connected());
  EXPECT_TRUE(client.Send(name));
  const auto reply = client.Receive();
  PortAnswer answer;
  // Four bytes are the least a reply can have, and then the data is empty. A shorter or missing
  // reply fails the test but returns a default answer, so the caller carries on.
  if (!reply || reply->size() < 4) {
    ADD_FAILURE() << "no port answer";
    return answer;
  }
  answer.status = static_cast<std::uint32_t>((*reply)[0] | ((*reply)[1] << 8) |
                                             ((*reply)[2] << 16) | ((*reply)[3] << 24));
  answer.data.assign(reply->begin() + 4, reply->end());
  return answer;
}

PortAnswer PrinterSim::Command(const std::string& queue, const std::string& command,
                               Encoding encoding) {
  return Query(queue, encoding == Encoding::Standard ? StandardName(command) : ConvertedName(command));
}

std::string PrinterSim::Ask(const std::string& queue, const std::string& command) {
  const PortAnswer a = Command(queue, command);
  EXPECT_EQ(a.status, 0u) << command;
  return a.Text();
}

std::string PrinterSim::StateField(const std::string& queue, const std::string& key) {
  const std::string state = Control(queue + " state");
  // The leading space and the equals sign make the key match as a whole: "count" does not match
  // inside "printcount=".
  const std::string marker = " " + key + "=";
  const auto at = state.find(marker);
  if (at == std::string::npos) return "<missing " + key + ">";
  const auto from = at + marker.size();
  // This value may contain spaces, so it runs to the end of the line; other values stop at the
  // next space. If none follows, the count becomes very large and substr stops at the end.
  if (key == "last") return state.substr(from);
  return state.substr(from, state.find(' ', from) - from);
}

}  // namespace printersim
