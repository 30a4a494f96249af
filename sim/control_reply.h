// The answer lines of the control socket: "ok ..." or "error ...".
#pragma once

#include <string>

namespace sim {

inline std::string Ok(const std::string& text = {}) { return text.empty() ? "ok" : "ok " + text; }
inline std::string Error(const std::string& text) { return "error " + text; }

}  // namespace sim
