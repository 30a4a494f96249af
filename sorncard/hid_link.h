// The HID reader link as the card-data library uses it: open by product id, close, the
// open test and the exchanger that the reader commands go through. The library has one
// over the process's own frame engine and receiver; unit tests put a scripted one in.
#pragma once

#include <cstdint>

#include "platform/hid.h"
#include "readerlink/exchanger.h"
#include "readerlink/frame_engine.h"
#include "readerlink/receiver.h"

namespace sorncard {

class HidLink {
 public:
  virtual ~HidLink() = default;
  // The open step with no notification target, the reader family's vendor id and
  // `productId` (closing what is open first): 0, 16 or 93.
  virtual readerlink::ResultCode Open(std::uint16_t productId) = 0;
  // Ends the receiver and closes the channel.
  virtual void Close() = 0;
  // The channel counts as open while its read handle is present.
  virtual bool IsOpen() = 0;
  virtual readerlink::Exchanger& Commands() = 0;
};

// The real link: the reader link component's engine and receiver on a HID platform.
class StationHidLink final : public HidLink {
 public:
  explicit StationHidLink(platform::HidPlatform& hid) : engine_(hid) {}

  readerlink::ResultCode Open(std::uint16_t productId) override;
  void Close() override;
  bool IsOpen() override;
  readerlink::Exchanger& Commands() override { return engine_; }

 private:
  readerlink::FrameEngine engine_;
  readerlink::Receiver receiver_;
};

}  // namespace sorncard
