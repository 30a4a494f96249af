#include "reader_bus.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "bus_folder.h"

namespace readertest {

const std::string& BusDir() {
  static const std::string dir = [] {
    std::string folder = simtest::MakePrivateFolder("cs-readers");
    simtest::SetBusVariable(folder);
    return folder;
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
