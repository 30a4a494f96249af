// The socket form where the system has no Unix-domain sockets: every entry is served
// over TCP alone.
#include "bus/transport.h"

namespace sim::bus {

bool SocketFormAvailable() { return false; }

std::unique_ptr<Acceptor> ListenSocketFile(const std::filesystem::path& path, Framing,
                                           std::string& error) {
  error = "no Unix-domain sockets here for " + path.string() + " (serve the TCP form)";
  return nullptr;
}

net::Socket ConnectSocketFile(const std::filesystem::path& path, std::string& error) {
  error = "no Unix-domain sockets here for " + path.string();
  return {};
}

}  // namespace sim::bus
