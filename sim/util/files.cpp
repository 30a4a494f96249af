/*
 * Publishes bytes in two steps: WriteBeside fills a temporary file and hands back its path, then
 * WriteFileAtomic renames it over the target. A caller that uses WriteBeside alone has to move or
 * remove the file itself. Failures put a reason in `error` and try to remove the temporary file.
 */
#include "util/files.h"

#include <fstream>
#include <random>

namespace sim {

std::optional<std::filesystem::path> WriteBeside(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes,
                                                 bool ownerOnly, std::string& error) {
  std::random_device random;
  // "bus/card.bin" with random value 7 gives "bus/.card.bin.7.tmp". Staying in one folder keeps
  // the later rename within one file system.
  const std::filesystem::path temp = path.parent_path() / ("." + path.filename().string() + "." +
                                                           std::to_string(random()) + ".tmp");
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // Before the first byte goes in; where the system has no modes this does what it can.
    if (ownerOnly) {
      std::filesystem::permissions(
          temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out) return temp;
  }
  error = "cannot write " + temp.string();
  // The stream's block has ended, so the file is closed; Windows would not remove it while open.
  std::filesystem::remove(temp, ec);
  return std::nullopt;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::string& error, bool ownerOnly) {
  const auto temp = WriteBeside(path, bytes, ownerOnly, error);
  if (!temp) return false;
  std::error_code ec;
  std::filesystem::rename(*temp, path, ec);
  if (ec) {
    error = "cannot rename " + temp->string() + ": " + ec.message();
    std::filesystem::remove(*temp, ec);
    return false;
  }
  return true;
}

}  // namespace sim
