#include "reader_bus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace readertest {

const std::string& BusDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/cs-readers-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    ::setenv("CARDSTATION_VBUS", pattern, 1);
    return std::string(pattern);
  }();
  return dir;
}

namespace {

// Sets the variable before any test loads a library, and clears the folder at the end.
class BusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { BusDir(); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(BusDir(), ec);
  }
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new BusEnvironment);

}  // namespace
}  // namespace readertest
