// A program of its own on the shared reader: Corvex opened, then one work on the CPU card
// (workload.h) `count` times, or until it is killed when count is 0. Prints "running"
// once its first call is done, then, when it ends, its tally. The test program prepares
// the card (activated, EF15 selected) before it starts this one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Corvex.h"
#include "workload.h"

namespace {

int SendToCard(const sharingtest::Bytes& apdu, sharingtest::Bytes& answer) {
  unsigned char length = 0, buffer[256] = {};
  const int result = RF_SC_SendData(static_cast<int>(apdu.size()), apdu.data(), &length, buffer);
  if (result == 0) answer.assign(buffer, buffer + length);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  sharingtest::Work work{};
  if (argc != 3 || !sharingtest::ParseWork(argv[1], work)) {
    std::fprintf(stderr, "usage: sharing_caller challenge8|challenge16|readbinary COUNT\n");
    return 2;
  }
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  if (OpenUsb(0) != 0) {
    std::printf("no reader\n");
    return 1;
  }
  sharingtest::Tally tally;
  for (unsigned long i = 0; count == 0 || i < count; ++i) {
    sharingtest::RunOnce(work, SendToCard, static_cast<unsigned>(i), tally);
    if (i == 0) {
      std::printf("running\n");
      std::fflush(stdout);
    }
  }
  std::printf("%s\n", tally.Text().c_str());
  CloseUsb();
  return 0;
}
