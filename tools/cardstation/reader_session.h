// An open Corvex reader session for the length of one command.
#pragma once

#include <optional>
#include <string>

#include "corvex_api.h"

namespace cardstation {

class ReaderSession {
 public:
  // Loads the library and opens the reader; on failure `exitCode` is set and a message
  // has been printed.
  static std::optional<ReaderSession> Open(int& exitCode);
  ~ReaderSession();
  ReaderSession(ReaderSession&& other) noexcept;
  ReaderSession& operator=(ReaderSession&&) = delete;
  ReaderSession(const ReaderSession&) = delete;
  ReaderSession& operator=(const ReaderSession&) = delete;

  const CorvexApi& api() const { return api_; }

 private:
  explicit ReaderSession(CorvexApi api) : api_(std::move(api)) {}
  CorvexApi api_;
  bool open_ = true;
};

// M1 scan: request (all cards, halted ones too), anticollision, select.
struct ScanResult {
  int code = 0;
  unsigned char atqa = 0, sak = 0;
  unsigned int serial = 0;
};
ScanResult ScanCard(const CorvexApi& api);

}  // namespace cardstation
