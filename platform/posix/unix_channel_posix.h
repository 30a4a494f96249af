// The socket form of a bus connection (Linux): one SOCK_SEQPACKET connection, one send
// one message, one receive one whole message.
#pragma once

#include <memory>
#include <string>

#include "channel.h"

namespace platform::vbus {

// Null when nothing listens at `path` (or the path does not fit a socket address).
std::unique_ptr<Channel> ConnectUnix(const std::string& path);

}  // namespace platform::vbus
