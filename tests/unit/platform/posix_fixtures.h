// Test helpers for the Linux backends: a private temporary folder and a tiny
// SOCK_SEQPACKET device made in the test.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testing_posix {

// A fresh folder under /tmp (short, so socket paths fit), removed with its contents.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/cs-plat-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A listening SOCK_SEQPACKET socket standing for one device. Connections queue in the
// backlog, so a test can connect first and accept afterwards on one thread.
class SeqpacketDevice {
 public:
  explicit SeqpacketDevice(const std::string& path) : path_(path) {
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 8) != 0) {
      ::close(listener_);
      listener_ = -1;
    }
  }
  ~SeqpacketDevice() {
    for (int fd : peers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  SeqpacketDevice(const SeqpacketDevice&) = delete;
  SeqpacketDevice& operator=(const SeqpacketDevice&) = delete;

  bool ok() const { return listener_ >= 0; }

  // Takes the next connection (waiting up to 5 s); its index, or -1.
  int Accept() {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, 5000) != 1) return -1;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    peers_.push_back(fd);
    return static_cast<int>(peers_.size() - 1);
  }

  bool Send(int peer, const std::vector<std::uint8_t>& message) {
    return ::send(peers_[peer], message.data(), message.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(message.size());
  }

  // One message from the host (waiting up to 5 s); empty with ok=false on failure.
  std::vector<std::uint8_t> Receive(int peer, bool& ok) {
    std::vector<std::uint8_t> buffer(70000);
    pollfd entry{peers_[peer], POLLIN, 0};
    ok = false;
    if (::poll(&entry, 1, 5000) != 1) return {};
    const ssize_t got = ::recv(peers_[peer], buffer.data(), buffer.size(), 0);
    if (got < 0) return {};
    ok = true;
    buffer.resize(static_cast<std::size_t>(got));
    return buffer;
  }

  // The device closes one connection (as when it is unplugged).
  void Hangup(int peer) {
    ::close(peers_[peer]);
    peers_[peer] = -1;
  }

 private:
  std::string path_;
  int listener_ = -1;
  std::vector<int> peers_;
};

}  // namespace testing_posix
