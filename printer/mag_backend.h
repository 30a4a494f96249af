// The device contexts the pass-through write draws on: the platform's, unless a test has
// put its own in place.
#pragma once

#include "platform/devicecontext.h"

namespace printer {

platform::DeviceContextPlatform& DeviceContext();

// For tests: replaces the platform's text output until called with null.
void UseDeviceContext(platform::DeviceContextPlatform* deviceContext);

}  // namespace printer
