// The SM4 block cipher itself, from the system's crypto library: OpenSSL's libcrypto
// (sm4_openssl.cpp) or libgcrypt (sm4_gcrypt.cpp), whichever the build finds.
#pragma once

#include <optional>

#include "crypto/sm4.h"

namespace sim::crypto::backend {

enum class Mode { Ecb, Cbc };

// One pass over whole blocks, no padding; nullopt when the data is not whole blocks, a
// CBC IV is not one block or the cipher is unavailable.
std::optional<Bytes> Run(Mode mode, bool encrypt, const Key& key, const Bytes& iv,
                         const Bytes& data);

bool Random(std::uint8_t* bytes, std::size_t count);

}  // namespace sim::crypto::backend
