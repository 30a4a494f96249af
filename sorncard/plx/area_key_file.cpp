/*
 * Loads the area key file from a folder and hands out its area value and six key bytes once the
 * decoder accepts them. Reading and decoding work on locals, so no failure leaves the outputs half
 * written.
 */
#include "sorncard/plx/area_key_file.h"

#include <algorithm>
#include <fstream>

#include "platform/host.h"
#include "sorncard/keyfile/key_file_format.h"

namespace sorncard::plx {

PlxResult readareakeyfile(std::uint8_t* area, std::uint8_t* key6) {
  return ReadAreaKeyFileIn(platform::HostProgramDirectory(), area, key6);
}

PlxResult ReadAreaKeyFileIn(const std::string& directory, std::uint8_t* area,
                            std::uint8_t* key6) {
  std::ifstream in(directory + keyfile::kAreaKeyFileName, std::ios::binary);
  if (!in) return kKeyFileUnreadable;
  keyfile::KeyFileImage stored{};
  in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
  // A short file puts the stream in a failed state, but gcount still holds the bytes that arrived:
  // 10 are decoded, 5 are refused with 47.
  const auto length = static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount()));
  keyfile::AreaKey value;
  if (keyfile::DecodeKeyFile(stored.data(), length, value) != keyfile::KeyFileCheck::kOk) {
    return kKeyFileRefused;
  }
  if (area != nullptr) *area = value.area;
  if (key6 != nullptr) std::copy(value.key.begin(), value.key.end(), key6);
  return status::kOk;
}

}  // namespace sorncard::plx
