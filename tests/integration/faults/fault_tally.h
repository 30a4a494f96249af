// The robustness figure: per group, the faults injected and the result codes seen,
// printed as one summary line per group when the test program ends.
#pragma once

#include <string>

namespace faulttest {

void CountFault(const std::string& group, const std::string& fault);
void CountResult(const std::string& group, int code);

}  // namespace faulttest
