// The card-data library loaded by name, its functions looked up by name at every call. A
// loaded library is never unloaded while the CardLib lives: its own threads and state
// stay valid, and a new bProbe only adds a reference.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "StationCall.h"
#include "cardlib/reader_backend.h"
#include "platform/library.h"

namespace cardlib {

// The card-data library's functions as the library calls them; byte results arrive in
// the low 8 bits.
using CardDataVoidFn = int(STATION_CALL*)();
using CardDataScanFn = int(STATION_CALL*)(int, std::uint32_t*);
using CardDataReadFn = int(STATION_CALL*)(const std::uint8_t*, std::uint8_t*, int, int);
using CardDataWriteFn = int(STATION_CALL*)(const std::uint8_t*, const std::uint8_t*, int, int, int);
using CardDataChangeFn = int(STATION_CALL*)(std::uint8_t*, std::uint8_t*, std::uint8_t*,
                                            std::uint8_t*, int, int, int);

class CardData {
 public:
  // The result of a load, also a failed one (null).
  void Set(std::unique_ptr<platform::LoadedLibrary> module) {
    current_ = module.get();
    if (module) kept_.push_back(std::move(module));
  }
  bool Loaded() const { return current_ != nullptr; }

  // Null without a library or when it lacks the function.
  template <typename F>
  F Find(const char* name) const {
    return current_ != nullptr ? reinterpret_cast<F>(current_->Find(name)) : nullptr;
  }

 private:
  platform::LoadedLibrary* current_ = nullptr;
  std::vector<std::unique_ptr<platform::LoadedLibrary>> kept_;
};

inline int LowByte(int result) { return result & 0xFF; }

}  // namespace cardlib
