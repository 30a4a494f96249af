// Text output on a printer's device context, for data that must travel inside a print
// job (the pass-through magnetic write). A device context is an opaque handle: an HDC on
// Windows; on the virtual device bus (always on Linux, on Windows when CARDSTATION_VBUS
// is set) the address of a record made by PrinterDeviceContext, naming a queue whose
// `gdi` entry receives what is drawn.
#pragma once

#include <memory>
#include <string>

namespace platform {

using DeviceContextHandle = void*;

class DeviceContextPlatform {
 public:
  virtual ~DeviceContextPlatform() = default;
  // Draws UTF-16 text with its top-left corner at (x, y). False when drawing failed.
  virtual bool DrawTextAt(DeviceContextHandle dc, int x, int y, const std::u16string& text) = 0;
};

// Windows: TextOutW. On the bus: one message to the queue's gdi entry, answer awaited
// for at most kDeviceContextAnswerLimitMs.
DeviceContextPlatform& SystemDeviceContext();
constexpr int kDeviceContextAnswerLimitMs = 2000;

// For applications: a device context of a printer queue, released on destruction.
// Windows: CreateDCW on the "WINSPOOL" driver; on the bus: a record naming the queue.
class PrinterDeviceContext {
 public:
  // Null when the queue name is not usable or the context cannot be made. The name is
  // UTF-8 text.
  static std::unique_ptr<PrinterDeviceContext> ForQueue(const std::string& queue);
  virtual ~PrinterDeviceContext() = default;
  virtual DeviceContextHandle handle() const = 0;
};

}  // namespace platform
