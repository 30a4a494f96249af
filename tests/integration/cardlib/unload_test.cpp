// TALV_Cardlib unloaded while its session is open (Linux): the unload closes the reader
// links first, so no thread of the reader library is left running in unloaded code, and
// the library loads and works again afterwards. Its own program: the other programs keep
// the library loaded for good.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "TALV_Cardlib.h"
#include "library_once.h"
#include "reader_bus.h"
#include "sim_process.h"

// The libraries' process-wide state is made once and meant to live as long as the
// process; after an unload nothing points at it any more (about 1.8 KB per load, the
// reader library's session included). The leak checker is told so for what this file's
// tests allocate through the libraries; it names the unloaded frames by this file only.
extern "C" const char* __lsan_default_suppressions() { return "leak:unload_test.cpp\n"; }

namespace {

platform::LoadedLibrary* keptLoaded = nullptr;  // the library the exiting process keeps

std::unique_ptr<platform::LoadedLibrary> Load() {
  std::string error;
  auto library = platform::LoadLibraryByName(CARDLIB_PATH, error);
  EXPECT_TRUE(library) << error;
  return library;
}

template <typename F>
F Export(platform::LoadedLibrary& library, const char* name) {
  return readertest::ExportOf<F>(library, name);
}
#define EXPORT(library, name) Export<decltype(&::name)>(library, #name)

TEST(CardlibUnload, UnloadedWhileOpenThenLoadedAgain) {
  simtest::SimProcess sim({}, readertest::BusDir());
  for (int round = 0; round < 2; ++round) {
    auto library = Load();
    ASSERT_TRUE(library);
    ASSERT_EQ(EXPORT(*library, bProbe)(), 1) << round;
    ASSERT_EQ(EXPORT(*library, iOpen)(), TALV_OK) << round;
    unsigned char type = 0xEE;
    char text[TALV_CARD_TEXT_SIZE] = {};
    ASSERT_EQ(EXPORT(*library, ICCSet)(1, &type, text), TALV_OK) << round;
    ASSERT_EQ(EXPORT(*library, ICCSet)(0, &type, text), TALV_OK) << round;
    EXPECT_EQ(type, TALV_CARD_CPU);
    library.reset();  // no iClose
    // Long enough for a receiver left running to wake up in unloaded code.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The close the unload makes also runs when the process exits with the session open,
// before the reader libraries' own statics are gone: the process ends cleanly.
TEST(CardlibUnload, ExitWithTheSessionOpen) {
  simtest::SimProcess sim({}, readertest::BusDir());
  EXPECT_EXIT(
      {
        auto library = Load();
        if (!library || EXPORT(*library, bProbe)() != 1 || EXPORT(*library, iOpen)() != 0) {
          std::_Exit(3);
        }
        unsigned char type = 0;
        char text[TALV_CARD_TEXT_SIZE] = {};
        if (EXPORT(*library, ICCSet)(1, &type, text) != 0) std::_Exit(4);
        keptLoaded = library.release();  // kept loaded, as an application keeps it
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
