// SM4 through libcrypto and the pieces of the key scheme built on it.
#include <gtest/gtest.h>

#include "crypto/sm4.h"
#include "terminal.h"

namespace {

using namespace simcpu;
namespace crypto = sim::crypto;

// Checks the SM4 helpers against one well-known test vector, then checks chaining, MAC, padding
// and key derivation by rebuilding each result from simpler steps. The key here is also the
// plaintext of that vector, so a single cipher text serves both the ECB test and, through a
// complement, the diversification test. Refused input must give a result that tests false.
const crypto::Key kVectorKey = crypto::KeyFrom(H("0123456789abcdeffedcba9876543210"));

TEST(Sm4, StandardVectorBothWays) {
  const Bytes plain = H("0123456789abcdeffedcba9876543210");
  const auto cipher = crypto::EncryptEcb(kVectorKey, plain);
  ASSERT_TRUE(cipher);
  EXPECT_EQ(sim::ToHex(*cipher), "681edf34d206965e86b3e94f536e4246");
  EXPECT_EQ(crypto::DecryptEcb(kVectorKey, *cipher), plain);

  // CBC: the second block is chained through the first's cipher text.
  const Bytes iv(16, 0);
  const auto chained = crypto::EncryptCbc(kVectorKey, iv, Cat(plain, plain));
  ASSERT_TRUE(chained);
  // With a zero initial value the XOR before the first block changes nothing, so that block must
  // equal the ECB result.
  EXPECT_EQ(Bytes(chained->begin(), chained->begin() + 16), *cipher);
  Bytes second = plain;
  for (std::size_t i = 0; i < 16; ++i) second[i] ^= (*cipher)[i];
  EXPECT_EQ(Bytes(chained->begin() + 16, chained->end()), crypto::EncryptEcb(kVectorKey, second));
  EXPECT_EQ(crypto::DecryptCbc(kVectorKey, iv, *chained), Cat(plain, plain));
  // The MAC is the whole last CBC block, and the input gets no padding of its own.
  EXPECT_EQ(crypto::CbcMac(kVectorKey, iv, Cat(plain, plain)),
            Bytes(chained->begin() + 16, chained->end()));

  EXPECT_FALSE(crypto::EncryptEcb(kVectorKey, Bytes(15, 0))) << "not whole blocks";
  EXPECT_FALSE(crypto::EncryptCbc(kVectorKey, Bytes(8, 0), plain)) << "short initial value";
}

TEST(Sm4, PaddingAndItsRemoval) {
  struct Case {
    std::size_t size, padded;
  };
  // The marker byte is always added, so a full block grows by another: 16 + 1 rounds up to 32, and
  // 121 + 1 to 128.
  for (const Case c : {Case{0, 16}, Case{15, 16}, Case{16, 32}, Case{121, 128}}) {
    SCOPED_TRACE(c.size);
    const Bytes data(c.size, 0x00);  // zeros: only the 80 marks where the data ends
    const Bytes padded = crypto::Pad(data);
    ASSERT_EQ(padded.size(), c.padded);
    EXPECT_EQ(padded[c.size], 0x80);
    EXPECT_EQ(crypto::Unpad(padded), data);
  }
  EXPECT_FALSE(crypto::Unpad(Bytes(16, 0))) << "no 80";
  EXPECT_FALSE(crypto::Unpad(H("00112233445566778899aabbccddeeff"))) << "no 80 at the end";
  // The marker is present but has 31 zeros behind it, while padding to 16 bytes adds at most 15.
  EXPECT_FALSE(crypto::Unpad(Cat(H("80"), Bytes(31, 0)))) << "more than a block of padding";
  EXPECT_FALSE(crypto::Unpad(Bytes(15, 0x80))) << "not whole blocks";
}

TEST(Sm4, DiversificationEnciphersTheDataAndItsComplement) {
  const Bytes eight = H("0123456789abcdef");
  const auto key = crypto::Diversify(kVectorKey, eight);
  ASSERT_TRUE(key);
  // The complement of 0123456789abcdef is fedcba9876543210: the standard's plaintext.
  EXPECT_EQ(sim::ToHex(key->data(), key->size()), "681edf34d206965e86b3e94f536e4246");
  EXPECT_FALSE(crypto::Diversify(kVectorKey, Bytes(7, 0)));
  // The halves are XORed byte by byte: 01 ^ f0 = f1.
  EXPECT_EQ(crypto::FoldHalves(H("0102030405060708f0f0f0f0f0f0f0f0")), H("f1f2f3f4f5f6f7f8"));
}

}  // namespace
