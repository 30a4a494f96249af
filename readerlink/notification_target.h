// Where card-inserted and card-removed notifications go, if anywhere. No open path of
// the libraries registers one; the receiver then only writes its debug line.
#pragma once

#include <cstdint>

namespace readerlink {

// The platform's first user-defined message number, and the two notifications.
constexpr std::uint32_t kUserMessageBase = 0x400;
constexpr std::uint32_t kCardInsertedMessage = kUserMessageBase + 10;  // 0x40A
constexpr std::uint32_t kCardRemovedMessage = kUserMessageBase + 11;   // 0x40B

class NotificationTarget {
 public:
  virtual ~NotificationTarget() = default;
  // Called on the receiver thread; both message parameters are 0.
  virtual void Post(std::uint32_t message) = 0;
};

}  // namespace readerlink
