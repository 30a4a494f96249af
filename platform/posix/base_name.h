// The last component of a slash-separated path: a device entry's own name.
#pragma once

#include <string_view>

namespace platform::posix {

inline std::string_view BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace platform::posix
