/*
 * Does the SM4 and random-number work through OpenSSL's EVP and RAND calls. Run checks sizes, sets
 * up a fresh context for each call, and feeds the data through in one update and one final step;
 * the context is freed on every return path.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "crypto/sm4_backend.h"

namespace sim::crypto::backend {
namespace {

struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

}  // namespace

std::optional<Bytes> Run(Mode mode, bool encrypt, const Key& key, const Bytes& iv,
                         const Bytes& data) {
  if (data.size() % kBlockSize != 0) return std::nullopt;
  if (mode == Mode::Cbc && iv.size() != kBlockSize) return std::nullopt;
  const EVP_CIPHER* cipher = mode == Mode::Ecb ? EVP_sm4_ecb() : EVP_sm4_cbc();
  Context context(EVP_CIPHER_CTX_new());
  if (!cipher || !context) return std::nullopt;
  // Padding is switched off because EVP pads by default: encryption would add a block, and
  // decryption would reject or strip the last one.
  if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(),
                        mode == Mode::Cbc ? iv.data() : nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    return std::nullopt;
  }
  // One spare block beyond the data; the resize below cuts the buffer to what was written.
  Bytes out(data.size() + kBlockSize);
  int written = 0, tail = 0;
  if (EVP_CipherUpdate(context.get(), out.data(), &written, data.data(),
                       static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), out.data() + written, &tail) != 1) {
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(written + tail));
  return out;
}

bool Random(std::uint8_t* bytes, std::size_t count) {
  return RAND_bytes(bytes, static_cast<int>(count)) == 1;
}

}  // namespace sim::crypto::backend
