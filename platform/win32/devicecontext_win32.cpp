// Text output on a printer device context with GDI.
#include "platform/devicecontext.h"

#include "backends.h"
#include "vbus.h"

#include <windows.h>

#include "text_win32.h"

namespace platform {
namespace {

class Win32DeviceContext final : public DeviceContextPlatform {
 public:
  bool DrawTextAt(DeviceContextHandle dc, int x, int y, const std::u16string& text) override {
    if (dc == nullptr) return false;
    // wchar_t is 16 bits on Windows, so the UTF-16 text passes without conversion. The length
    // counts code units, not bytes, so a surrogate pair counts as two.
    return ::TextOutW(static_cast<HDC>(dc), x, y, reinterpret_cast<const wchar_t*>(text.c_str()),
                      static_cast<int>(text.size())) != FALSE;
  }
};

class Win32PrinterDeviceContext final : public PrinterDeviceContext {
 public:
  explicit Win32PrinterDeviceContext(HDC dc) : dc_(dc) {}
  // Owns the DC it was given: the value handle() returned is dead once this object goes.
  ~Win32PrinterDeviceContext() override { DeleteDC(dc_); }
  Win32PrinterDeviceContext(const Win32PrinterDeviceContext&) = delete;
  Win32PrinterDeviceContext& operator=(const Win32PrinterDeviceContext&) = delete;
  DeviceContextHandle handle() const override { return dc_; }

 private:
  HDC dc_;
};

}  // namespace

DeviceContextPlatform& SystemDeviceContext() {
  // The bus root is asked on each call, so the static GDI backend is built only when a call finds
  // no bus.
  if (vbus::BusRoot()) return vbus::BusDeviceContext();
  static Win32DeviceContext platform;
  return platform;
}

std::unique_ptr<PrinterDeviceContext> PrinterDeviceContext::ForQueue(const std::string& queue) {
  if (vbus::BusRoot()) return vbus::BusPrinterDeviceContext(queue);
  std::wstring wide;
  if (!win32::WideFromUtf8(queue, wide)) return nullptr;
  // With no DEVMODE passed, the queue's own default settings apply.
  const HDC dc = CreateDCW(L"WINSPOOL", wide.c_str(), nullptr, nullptr);
  if (dc == nullptr) return nullptr;
  return std::make_unique<Win32PrinterDeviceContext>(dc);
}

}  // namespace platform
