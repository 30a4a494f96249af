/*
 * Consults one stored pointer on each call, so a replacement takes effect at once; it is not owned
 * here.
 */
#include "printer/mag_backend.h"

namespace printer {
namespace {
platform::DeviceContextPlatform* g_deviceContext = nullptr;
}  // namespace

platform::DeviceContextPlatform& DeviceContext() {
  return g_deviceContext != nullptr ? *g_deviceContext : platform::SystemDeviceContext();
}

void UseDeviceContext(platform::DeviceContextPlatform* deviceContext) {
  g_deviceContext = deviceContext;
}

}  // namespace printer
