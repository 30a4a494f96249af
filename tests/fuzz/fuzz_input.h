// A fuzz input read front to back as a series of choices and byte strings; past its end
// every read gives zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  std::size_t Left() const { return Empty() ? 0 : size_ - at_; }

  std::uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }

  // Up to `count` bytes (fewer near the end).
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    const std::size_t take = count < Left() ? count : Left();
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + take);
    at_ += take;
    return out;
  }
  std::vector<std::uint8_t> Rest() { return Bytes(Left()); }
  std::string Text(std::size_t count) {
    const auto bytes = Bytes(count);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A broken promise of the code under test: reported, then the fuzzer stops on the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace fuzz
