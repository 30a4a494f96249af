#include <gcrypt.h>

#include <exception>
#include <memory>
#include <random>

#include "crypto/sm4_backend.h"

namespace sim::crypto::backend {
namespace {

// libgcrypt wants its version check before the first call; once, on first use.
bool Ready() {
  static const bool ready = [] {
    if (!gcry_check_version(nullptr)) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

struct HandleClose {
  void operator()(gcry_cipher_hd_t handle) const { gcry_cipher_close(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<gcry_cipher_hd_t>, HandleClose>;

}  // namespace

std::optional<Bytes> Run(Mode mode, bool encrypt, const Key& key, const Bytes& iv,
                         const Bytes& data) {
  if (data.size() % kBlockSize != 0) return std::nullopt;
  if (mode == Mode::Cbc && iv.size() != kBlockSize) return std::nullopt;
  if (!Ready()) return std::nullopt;
  gcry_cipher_hd_t raw = nullptr;
  if (gcry_cipher_open(&raw, GCRY_CIPHER_SM4,
                       mode == Mode::Ecb ? GCRY_CIPHER_MODE_ECB : GCRY_CIPHER_MODE_CBC, 0) != 0) {
    return std::nullopt;
  }
  Handle handle(raw);
  if (gcry_cipher_setkey(handle.get(), key.data(), key.size()) != 0 ||
      (mode == Mode::Cbc && gcry_cipher_setiv(handle.get(), iv.data(), iv.size()) != 0)) {
    return std::nullopt;
  }
  Bytes out(data.size());
  if (data.empty()) return out;
  const gcry_error_t rc =
      encrypt ? gcry_cipher_encrypt(handle.get(), out.data(), out.size(), data.data(), data.size())
              : gcry_cipher_decrypt(handle.get(), out.data(), out.size(), data.data(), data.size());
  if (rc != 0) return std::nullopt;
  return out;
}

// Challenges come from the C library's generator (the system's own on Windows), not
// from libgcrypt's: its entropy gatherer on Windows walks the whole system's process
// and handle tables, which takes long and was seen to bring Wine's server down.
bool Random(std::uint8_t* bytes, std::size_t count) {
  try {
    std::random_device source;
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(source());
    return true;
  } catch (const std::exception&) {
    return false;  // no source of randomness: the challenge fails rather than repeats
  }
}

}  // namespace sim::crypto::backend
