/*
 * Counts injected faults and result codes per group while tests run, then prints the totals from a
 * googletest environment once the tests are over. Counting and printing take the same mutex, and a
 * group comes into being with its first count.
 */
#include "fault_tally.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace faulttest {
namespace {

struct Group {
  std::map<std::string, unsigned> faults;
  std::map<int, unsigned> results;
};

// Function-local statics are built on first use, so neither the lock nor the map depends on the
// order in which translation units are initialised.
std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, Group>& Groups() {
  static std::map<std::string, Group> groups;
  return groups;
}

class SummaryPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    std::lock_guard lock(Lock());
    for (const auto& [name, group] : Groups()) {
      unsigned injected = 0, seen = 0;
      std::string faults, results;
      for (const auto& [fault, count] : group.faults) {
        injected += count;
        faults += " " + fault + "=" + std::to_string(count);
      }
      for (const auto& [code, count] : group.results) {
        seen += count;
        results += " " + std::to_string(code) + ":" + std::to_string(count);
      }
      std::printf("fault summary %s: %u faults injected (%s ), %u results (%s )\n", name.c_str(),
                  injected, faults.c_str(), seen, results.c_str());
    }
    std::fflush(stdout);
  }
};

// Registered during static initialisation, before the tests run. Googletest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] const auto* const kPrinter =
    ::testing::AddGlobalTestEnvironment(new SummaryPrinter);

}  // namespace

void CountFault(const std::string& group, const std::string& fault) {
  std::lock_guard lock(Lock());
  ++Groups()[group].faults[fault];
}

void CountResult(const std::string& group, int code) {
  std::lock_guard lock(Lock());
  ++Groups()[group].results[code];
}

}  // namespace faulttest
