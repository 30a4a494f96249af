#include "registry_vbus.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/utf16le.h"
#include "vbus.h"

namespace platform::vbus_registry {
namespace {

constexpr std::size_t kLongestValueFile = 240;

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool MakeFolders(const std::string& folder) {
  // Every parent in turn; the bus root itself exists already.
  for (std::size_t at = folder.find('/', 1); ; at = folder.find('/', at + 1)) {
    const std::string part = at == std::string::npos ? folder : folder.substr(0, at);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) return IsDirectory(folder);
  }
}

}  // namespace

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t c;
    std::size_t extra;
    if (lead < 0x80) { c = lead; extra = 0; }
    else if ((lead & 0xE0) == 0xC0) { c = lead & 0x1Fu; extra = 1; }
    else if ((lead & 0xF0) == 0xE0) { c = lead & 0x0Fu; extra = 2; }
    else if ((lead & 0xF8) == 0xF0) { c = lead & 0x07u; extra = 3; }
    else return std::nullopt;
    if (i + extra >= text.size()) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3Fu);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  return out;
}

std::optional<std::string> SubKeyFolder(const std::string& base, std::u16string_view path) {
  std::string folder = base;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(u'\\', start);
    const auto component = Utf16ToUtf8(path.substr(start, end == std::u16string_view::npos
                                                              ? std::u16string_view::npos
                                                              : end - start));
    if (!component || !vbus::UsableEntryName(*component)) return std::nullopt;
    folder += '/';
    folder += LowerAscii(*component);
    if (end == std::u16string_view::npos) return folder;
    start = end + 1;
  }
}

std::optional<std::string> LocalMachineFolder() {
  const auto& root = vbus::BusRoot();
  if (!root) return std::nullopt;
  return *root + "/registry/hklm";
}

std::optional<std::string> ValueFileName(std::u16string_view name) {
  // Four hex digits per unit; a file name holds at most 255 bytes, and the temporary of a
  // write needs a few more.
  if (name.empty() || name.size() * 4 > kLongestValueFile) return std::nullopt;
  static const char digits[] = "0123456789abcdef";
  std::string file;
  for (const std::uint8_t byte : Utf16LeBytes(name)) {
    file += digits[byte >> 4];
    file += digits[byte & 15];
  }
  return file;
}

std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[4096];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    data.insert(data.end(), chunk, chunk + got);
  }
  ::close(fd);
  return data;
}

bool WriteFile(const std::string& folder, const std::string& fileName,
               const std::vector<std::uint8_t>& data) {
  if (!MakeFolders(folder)) return false;
  const std::string target = folder + "/" + fileName;
  const std::string temporary = folder + "/." + fileName + "." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  const bool closed = ::close(fd) == 0;
  const bool written = done == data.size() && closed;
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform::vbus_registry
