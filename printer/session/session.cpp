/*
 * Keeps the name in a function-local static, built on first use; the getter's reference shows
 * later changes.
 */
#include "printer/session/session.h"

namespace printer {
namespace {
std::string& Storage() {
  static std::string name;
  return name;
}
}  // namespace

const std::string& LastPrinterName() { return Storage(); }
void SetLastPrinterName(const std::string& name) { Storage() = name; }

}  // namespace printer
