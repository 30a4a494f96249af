// The Linux spooler and registry on the virtual device bus, against a private folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "KRTPrinter.h"
#include "bus_fixture.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "printer/session/backend.h"

namespace printer_test {

namespace fs = std::filesystem;

namespace {
// Runs the file-backed spooler and registry, and the KRT exports on top of them, against a
// temporary folder that stands in for the device bus. Queue tests build a folder with MakeQueue,
// usually bind a FakePort inside it, open the queue by name, then compare the replies with the
// requests the port recorded and the files left on disk. The folder lives as long as the process
// and is shared by the tests, so they use different queue names, and MakeQueue drops the stored
// values of all queues. g_bus has to exist before the first spooler or registry call.
struct BusFolder {
  fs::path dir;
  BusFolder() {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/printer-bus-XXXXXX";
    dir = ::mkdtemp(pattern);
    ::setenv("CARDSTATION_VBUS", dir.c_str(), 1);
  }
  // Runs at process exit. The error_code overload keeps remove_all from reporting a failure by
  // throwing, which would end the process inside a destructor.
  ~BusFolder() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};
const BusFolder g_bus;  // before main: the bus root is read once per process
}  // namespace

// Sits outside the unnamed namespaces because bus_fixture.h declares it with external linkage.
const fs::path& BusDir() { return g_bus.dir; }

namespace {

// Relative, so join it to BusDir() first. The folder names are lower case although callers open
// SYSTEM\CurrentControlSet in mixed case.
const fs::path kCache = "registry/hklm/system/currentcontrolset/control/print/printers";

// A queue folder with driver and device mode, its cache emptied.
fs::path MakeQueue(const std::string& name) {
  const fs::path queue = BusDir() / "printers" / name;
  fs::create_directories(queue);
  std::ofstream(queue / "driver").put('1');
  // The uniform 0x11 fill makes a stray write show up when the file is compared before and after a
  // change.
  std::string devMode(236, '\x11');
  // Two little-endian words: bytes 68-69 give a public size of 220, bytes 70-71 a private size of
  // 16, together the 236 bytes written.
  devMode[68] = static_cast<char>(220);
  devMode[69] = 0;
  devMode[70] = 16;
  devMode[71] = 0;
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // queue is opened.
  std::ofstream(queue / "devmode", std::ios::binary) << devMode;
  // Clears every queue's stored values, not just this one's; otherwise a value kept by an earlier
  // test could answer in place of the port.
  fs::remove_all(BusDir() / kCache);
  return queue;
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Low byte first whatever the host order: 'G' (0x0047) becomes 47 00.
std::string Utf16le(const std::u16string& text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Turns a failed open into null. On success the caller must close the handle with CloseQueue.
platform::PrinterHandle Open(const std::u16string& name) {
  platform::PrinterHandle handle = nullptr;
  return platform::SystemSpooler().OpenQueue(name, platform::kPrinterAllAccess, handle) ? handle
                                                                                        : nullptr;
}

TEST(BusSpooler, RefusesQueueNamesThatLeaveTheFolder) {
  MakeQueue("Good");
  // This folder exists, so the refusal of "../outside" cannot be put down to a missing target.
  fs::create_directories(BusDir() / "outside");
  // The explicit length 5 keeps the null inside "Go\0od"; without it the string would end at "Go".
  // 0xD800 is a lone surrogate, which has no valid UTF-8 form.
  const std::u16string refused[] = {u"",
                                    u".",
                                    u"..",
                                    u"../outside",
                                    u"a/b",
                                    std::u16string(u"Go\0od", 5),
                                    std::u16string(1, char16_t(0xD800)),
                                    u"Missing"};
  for (const auto& name : refused) EXPECT_EQ(Open(name), nullptr);
  platform::PrinterHandle good = Open(u"Good");
  ASSERT_NE(good, nullptr);
  EXPECT_TRUE(platform::SystemSpooler().CloseQueue(good));
  EXPECT_FALSE(platform::SystemSpooler().CloseQueue(good)) << "a handle closes once";
}

TEST(BusRegistry, MapsKeysAndRefusesEscapes) {
  const fs::path key =
      BusDir() / "registry/hklm/system/currentcontrolset/control/print/printers/q one/pnpdata";
  fs::create_directories(key);
  // A value's file name is the hex of its UTF-16LE name: "ab" is 61 00 62 00, with no terminator.
  std::ofstream(key / "61006200") << "value";
  // A real target for the escapes below: three steps up from CurrentControlSet, or six from
  // Printers, land in registry, next to secret.
  fs::create_directories(BusDir() / "registry/secret");
  auto& registry = platform::SystemRegistry();
  auto printers = registry.OpenLocalMachine("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers");
  ASSERT_TRUE(printers);
  auto pnp = printers->OpenSubKey(u"Q One\\PnPData");
  ASSERT_TRUE(pnp);
  std::uint8_t data[16] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof data;
  EXPECT_EQ(pnp->QueryValue(u"ab", type, data, size), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "value");
  // size is capacity on the way in and byte count on the way out: 2 bytes are offered, 5 are
  // reported as needed.
  size = 2;
  EXPECT_EQ(pnp->QueryValue(u"ab", type, data, size), platform::kSpoolMoreData);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(pnp->QueryValue(u"AB", type, data, size), platform::kSpoolFileNotFound)
      << "value names are taken as they stand";

  for (const char* path : {"..\\secret", "SYSTEM\\\\CurrentControlSet", "SYSTEM\\.", "SYSTEM/..",
                           "SYSTEM\\CurrentControlSet\\..\\..\\..\\secret", ""})
    EXPECT_FALSE(registry.OpenLocalMachine(path)) << path;
  for (const std::u16string& sub :
       {std::u16string(u"..\\..\\..\\..\\..\\..\\secret"), std::u16string(u"Q One\\"),
        std::u16string(u"a/b"), std::u16string(u"Q\0One", 5)})
    EXPECT_FALSE(printers->OpenSubKey(sub));

  EXPECT_TRUE(pnp->DeleteValue(u"ab"));
  EXPECT_FALSE(fs::exists(key / "61006200"));
  EXPECT_FALSE(pnp->DeleteValue(u"ab"));
}

TEST(BusSpooler, QueriesThePortAndKeepsTheAnswer) {
  const fs::path queue = MakeQueue("Card Q");
  int asked = 0;
  // Must come after MakeQueue, since the socket is bound inside the queue folder. The counter in
  // the reply tells a fresh answer from a stored one.
  FakePort port(queue / "port",
                [&](const std::string&) { return Ok("answer " + std::to_string(++asked)); });
  platform::PrinterHandle handle = Open(u"Card Q");
  ASSERT_NE(handle, nullptr);
  auto& spooler = platform::SystemSpooler();

  // The command is packed two characters to a unit, low byte first: 0x4D1B is ESC M and 0x0D49 is
  // I CR.
  const std::u16string name = {0x4D1B, 0x0D49};
  std::uint8_t reply[64] = {};
  std::uint32_t type = 3;
  std::uint32_t needed = 0;
  ASSERT_EQ(spooler.QueryData(handle, name.c_str(), type, reply, sizeof reply, needed), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), needed), "answer 1");
  ASSERT_EQ(port.Requests().size(), 1u);
  EXPECT_EQ(port.Requests()[0], std::string("\x1bMI\r"));
  // The file name is the hex of the same four bytes, under the queue name in lower case.
  const fs::path stored = BusDir() / kCache / "card q/printerdriverdata/1b4d490d";
  EXPECT_EQ(ReadAll(stored), "answer 1");

  // Asked again while the value is stored: the port is not asked.
  ASSERT_EQ(spooler.QueryData(handle, name.c_str(), type, reply, sizeof reply, needed), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), needed), "answer 1");
  EXPECT_EQ(port.Requests().size(), 1u);

  // Too small a buffer fails with the size.
  fs::remove(stored);
  // With the stored file gone the port is asked again; "answer 2" has 8 bytes and only 3 fit.
  EXPECT_EQ(spooler.QueryData(handle, name.c_str(), type, reply, 3, needed),
            platform::kSpoolMoreData);
  EXPECT_EQ(needed, 8u);
  spooler.CloseQueue(handle);
}

TEST(BusSpooler, PortStatusAndBrokenAnswers) {
  const fs::path queue = MakeQueue("Status Q");
  std::string next;
  FakePort port(queue / "port", [&](const std::string&) { return next; });
  platform::PrinterHandle handle = Open(u"Status Q");
  std::uint8_t reply[16];
  std::uint32_t type = 3;
  std::uint32_t needed = 0;
  // Four little-endian status bytes, 0x1f = 31, then seven bytes of data; the length 11 keeps the
  // nulls.
  next = std::string("\x1f\0\0\0ignored", 11);
  EXPECT_EQ(platform::SystemSpooler().QueryData(handle, u"x", type, reply, sizeof reply, needed),
            31u);
  // Two bytes cannot hold the four-byte status, so the reply is invalid rather than a status.
  next = "ab";
  EXPECT_EQ(platform::SystemSpooler().QueryData(handle, u"y", type, reply, sizeof reply, needed),
            platform::kSpoolInvalidData);
  EXPECT_FALSE(fs::exists(BusDir() / kCache / "status q/printerdriverdata/7800"))
      << "failures are not kept";
  platform::SystemSpooler().CloseQueue(handle);
}

// Refuses every deletion, as a registry whose key the library may not change.
class NoDeleteRegistry final : public platform::Registry {
  class Key final : public platform::RegistryKey {
   public:
    explicit Key(std::unique_ptr<platform::RegistryKey> inner) : inner_(std::move(inner)) {}
    // Sub keys must be wrapped too, or a deletion through one would reach the real registry.
    std::unique_ptr<platform::RegistryKey> OpenSubKey(const std::u16string& path) override {
      auto sub = inner_->OpenSubKey(path);
      return sub ? std::make_unique<Key>(std::move(sub)) : nullptr;
    }
    std::uint32_t QueryValue(const std::u16string& name, std::uint32_t& type, std::uint8_t* data,
                             std::uint32_t& size) override {
      return inner_->QueryValue(name, type, data, size);
    }
    bool DeleteValue(const std::u16string&) override { return false; }

   private:
    std::unique_ptr<platform::RegistryKey> inner_;
  };

 public:
  std::unique_ptr<platform::RegistryKey> OpenLocalMachine(const std::string& path) override {
    auto key = platform::SystemRegistry().OpenLocalMachine(path);
    return key ? std::make_unique<Key>(std::move(key)) : nullptr;
  }
};

std::string SendEx(void* handle, const char* command) {
  unsigned char answer[1024] = {};
  unsigned length = 0;
  int result = -1;
  if (KRTPRNSendCmdEx(handle, 303, command, answer, &length, &result) != 1)
    return "failed " + std::to_string(result);
  return {reinterpret_cast<char*>(answer), length};
}

TEST(BusSpooler, ClearedValuesReachThePrinterAgainAndKeptOnesGoStale) {
  const fs::path queue = MakeQueue("Cache Q");
  int asked = 0;
  FakePort port(queue / "port",
                [&](const std::string&) { return Ok("reply " + std::to_string(++asked)); });
  platform::PrinterHandle handle = Open(u"Cache Q");

  EXPECT_EQ(SendEx(handle, "V"), "reply 1");
  EXPECT_EQ(SendEx(handle, "V"), "reply 2") << "the library cleared the stored value";
  EXPECT_EQ(asked, 2);

  // Must outlive its use as backend, so the default is put back before the test ends.
  NoDeleteRegistry noDelete;
  printer::UseBackend(&platform::SystemSpooler(), &noDelete);
  // The port answers because the previous value was cleared. This time the deletion is refused, so
  // the next call finds the stored reply and asked stays at 3.
  EXPECT_EQ(SendEx(handle, "V"), "reply 3");
  EXPECT_EQ(SendEx(handle, "V"), "reply 3")
      << "a value that stays answers from the spooler's store";
  EXPECT_EQ(asked, 3);
  printer::UseBackend(nullptr, nullptr);
  EXPECT_EQ(SendEx(handle, "V"), "reply 3") << "still stored; this query clears it";
  EXPECT_EQ(SendEx(handle, "V"), "reply 4");
  platform::SystemSpooler().CloseQueue(handle);
}

TEST(BusSpooler, SessionOverTheBus) {
  const fs::path queue = MakeQueue("Session Q");
  FakePort port(queue / "port", [&](const std::string& request) {
    return request == Utf16le(u"GETDEVICEID") ? Ok(std::string("\0\x10MDL:522;", 10))
                                              : Ok("no code");
  });
  void* handle = nullptr;
  int type = 0;
  int result = -1;
  // The first query gets "no code", so 522 can only come from the MDL field of the second answer.
  EXPECT_EQ(KRTGetHandle(&handle, "Session Q", &type, &result), 1);
  EXPECT_EQ(type, 522);
  const auto requests = port.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], std::string("\x1bV\r\0", 4)) << "an odd name ends in a half unit";
  EXPECT_EQ(requests[1], Utf16le(u"GETDEVICEID"));
  // Both answers were cleared after use; is_empty would throw if the folder did not exist.
  EXPECT_TRUE(fs::is_empty(BusDir() / kCache / "session q/printerdriverdata"));

  // The duplex word through the queue's device mode, and nothing else in it.
  std::string before = ReadAll(queue / "devmode");
  EXPECT_EQ(KRTPRNSetDualSided(handle, 414, 1, &result), 1);
  std::string after = ReadAll(queue / "devmode");
  // The word starts 4 bytes into the private part: 220 + 4 = 224, low byte first.
  before[224] = 1;
  before[225] = 0;
  EXPECT_EQ(after, before);
  EXPECT_EQ(KRTCloseHandle(handle, &result), 1);

  fs::remove(queue / "driver");
  EXPECT_EQ(KRTGetHandle(&handle, "Session Q", &type, &result), 0);
  EXPECT_EQ(result, 62);
  KRTCloseHandle(handle, &result);
}

TEST(BusSpooler, ListsQueueFolders) {
  // Earlier tests leave their queue folders behind, and these would be listed too.
  fs::remove_all(BusDir() / "printers");
  // Created in reverse, so the expected order cannot be mere creation order.
  MakeQueue("B queue");
  MakeQueue("A queue");
  std::ofstream(BusDir() / "printers" / "not a queue");
  EXPECT_EQ(platform::SystemSpooler().ListQueues(),
            (std::vector<std::u16string>{u"A queue", u"B queue"}));
}

}  // namespace
}  // namespace printer_test
