/*
 * Picks a way to the control entry of a bus directory and trades text lines over it. Connect hands
 * an open socket to the new object, and Ask writes a command and reads until a newline turns up.
 * Bytes past that newline wait in pending_, so answers come back in the order the commands went
 * out.
 */
#include "bus/control_client.h"

#include "bus/transport.h"
#include "platform/bus_tcp.h"

namespace sim::bus {

namespace tcp = platform::bus_tcp;

std::optional<ControlClient> ControlClient::Connect(const std::filesystem::path& bus,
                                                    std::string& error) {
  std::error_code ec;
  const auto socketFile = bus / "control";
  // A socket file that is there settles the form: if connecting to it fails, that error is
  // returned and TCP is not tried.
  if (SocketFormAvailable() && std::filesystem::is_socket(socketFile, ec)) {
    net::Socket socket = ConnectSocketFile(socketFile, error);
    if (!socket.valid()) return std::nullopt;
    return ControlClient(std::move(socket));
  }
  const auto portFile = bus / ("control" + std::string(tcp::kSuffix));
  if (!std::filesystem::exists(portFile, ec)) {
    error = "cannot connect to " + socketFile.string() + ": neither it nor " +
            portFile.filename().string() + " is there";
    return std::nullopt;
  }
  const auto cookie = tcp::ReadCookie(bus);
  if (!cookie) {
    error = "cannot read the cookie in " + bus.string();
    return std::nullopt;
  }
  net::Io why = net::Io::Failed;
  net::Socket socket = tcp::ConnectEntry(portFile, *cookie, std::chrono::seconds(5), &why);
  if (!socket.valid()) {
    error = "cannot connect to " + portFile.string() + ": " + net::IoName(why);
    return std::nullopt;
  }
  return ControlClient(std::move(socket));
}

std::optional<std::string> ControlClient::Ask(const std::string& line) {
  // The line must hold no newline of its own: "a\nb" would reach the server as two commands, and
  // the second answer would be taken for that of the next Ask.
  const std::string out = line + "\n";
  if (net::SendAll(socket_, {reinterpret_cast<const std::uint8_t*>(out.data()), out.size()},
                   net::kForever) != net::Io::Done) {
    return std::nullopt;
  }
  std::size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    std::uint8_t buffer[1024];
    const net::Some some = net::ReceiveSome(socket_, buffer, net::kForever);
    if (some.io != net::Io::Done) return std::nullopt;
    pending_.append(reinterpret_cast<const char*>(buffer), some.count);
  }
  std::string answer = pending_.substr(0, end);
  // After receiving "ok\nne", "ok" is returned and "ne" stays as the start of the next answer.
  pending_.erase(0, end + 1);
  return answer;
}

}  // namespace sim::bus
