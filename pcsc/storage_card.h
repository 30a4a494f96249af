// The PC/SC storage-card commands (class FF) that contactless readers offer for MIFARE
// Classic cards, carried out with the reader's own M1 commands. The driver answers them
// itself; nothing of the FF APDU goes to the card as it stands.
//
//   FF CA 00 00 00            the UID, in the card's order on the air
//   FF 82 00 0k 06 key        key k (0 or 1) into the driver's volatile key store
//   FF 86 00 00 05 01 00 BB TT 0k
//                             authenticate block BB's sector with key k as key A (TT 60)
//                             or key B (TT 61)
//   FF B0 00 BB 10            read block BB
//   FF D6 00 BB 10 data(16)   write block BB
//
// Status words: 90 00 done; 63 00 authentication failed or the card refused; 69 82 the
// block's sector is not authenticated; 69 86 a read or write with no M1 card in the field;
// 6C 10 a read that asks for another length; 6A 81 any other FF command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "readerlink/exchanger.h"

namespace pcsc {

constexpr std::uint8_t kStorageClass = 0xFF;

// The driver's key store: two 6-byte keys, gone when the reader is closed.
class KeyStore {
 public:
  using Key = std::array<std::uint8_t, 6>;
  KeyStore() = default;
  ~KeyStore() { Clear(); }
  KeyStore(const KeyStore&) = delete;
  KeyStore& operator=(const KeyStore&) = delete;

  static constexpr std::size_t kKeys = 2;
  void Load(std::size_t number, std::span<const std::uint8_t, 6> key);
  const std::optional<Key>& At(std::size_t number) const { return keys_[number]; }
  // Overwrites every key before it lets go of it.
  void Clear();

 private:
  std::array<std::optional<Key>, kKeys> keys_{};
};

// What the commands need to know of the field.
struct FieldState {
  bool m1InField = false;
  // The UID of slot 0's card, read when it was powered; empty when the reader could not
  // tell it for sure (an M1 card beside the CPU card answers the reader's selection).
  std::optional<std::array<std::uint8_t, 4>> uid;
};

enum class StorageOutcome : std::uint8_t {
  kAnswered,       // `answer` holds the response data and status word
  kNotTransacted,  // the reader could not be reached: no answer at all
};

// Runs one APDU of class FF.
StorageOutcome RunStorageCommand(readerlink::Exchanger& link, KeyStore& keys,
                                 const FieldState& field, std::span<const std::uint8_t> apdu,
                                 std::vector<std::uint8_t>& answer);

}  // namespace pcsc
