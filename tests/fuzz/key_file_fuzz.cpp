// The area key file as the card-data library reads it: any stored bytes, any length. The
// decoder reads nothing past the length it is given, accepts exactly the files whose
// check byte holds, and what it accepts encodes back to the same value.
#include <algorithm>
#include <memory>

#include "fuzz_input.h"
#include "sorncard/keyfile/key_file_format.h"

namespace kf = sorncard::keyfile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto stored = std::make_unique<std::uint8_t[]>(size + 1);  // exactly the file, and room for an empty one
  std::copy_n(data, size, stored.get());
  kf::AreaKey value;
  value.area = 0x5A;
  const kf::KeyFileCheck check = kf::DecodeKeyFile(stored.get(), size, value);
  if (size < kf::kCheckByte + 1) {
    fuzz::Check(check == kf::KeyFileCheck::kTooShort, "a file without its check byte accepted");
    return 0;
  }
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kf::kCheckByte; ++i) sum ^= static_cast<std::uint8_t>(data[i] ^ kf::kKeyFileMask[i]);
  const bool holds = sum == static_cast<std::uint8_t>(data[kf::kCheckByte] ^ kf::kKeyFileMask[kf::kCheckByte]);
  fuzz::Check((check == kf::KeyFileCheck::kOk) == holds, "the check byte judged wrongly");
  if (check != kf::KeyFileCheck::kOk) {
    fuzz::Check(value.area == 0x5A, "a value written from a refused file");
    return 0;
  }
  const kf::KeyFileImage again = kf::EncodeKeyFile(value);
  kf::AreaKey back;
  fuzz::Check(kf::DecodeKeyFile(again.data(), again.size(), back) == kf::KeyFileCheck::kOk &&
                  back.area == value.area && back.key == value.key,
              "an accepted value does not encode back to itself");
  return 0;
}
