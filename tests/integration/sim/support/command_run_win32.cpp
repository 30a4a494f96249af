// Programs run under Windows: CreateProcess with pipes for what they print.
#include "command_run.h"

#include <windows.h>

#include <string_view>
#include <thread>

namespace simtest {

namespace {

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  void Close() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
  }
};

// A pipe whose write end the child inherits.
bool MakePipe(Handle& read, Handle& write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(&read.h, &write.h, &inherit, 0)) return false;
  return ::SetHandleInformation(read.h, HANDLE_FLAG_INHERIT, 0) != 0;
}

// What a program printed, its lines ending in a line feed as a text-mode read gives them.
std::string ReadAll(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  }
  return text;
}

CommandRun Run(const std::string& commandLine, bool joinErrors) {
  CommandRun run{-1, "", ""};
  Handle outRead, outWrite, errRead, errWrite;
  if (!MakePipe(outRead, outWrite) || (!joinErrors && !MakePipe(errRead, errWrite))) return run;
  Handle input;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  input.h = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.h;
  startup.hStdOutput = outWrite.h;
  startup.hStdError = joinErrors ? outWrite.h : errWrite.h;
  PROCESS_INFORMATION process{};
  std::string line = commandLine;
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return run;
  }
  ::CloseHandle(process.hThread);
  // Only the child holds the write ends now: the reads end when it does.
  outWrite.Close();
  errWrite.Close();
  std::thread errors;
  if (!joinErrors) errors = std::thread([&] { run.err = ReadAll(errRead.h); });
  run.out = ReadAll(outRead.h);
  if (errors.joinable()) errors.join();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) run.exitCode = static_cast<int>(code);
  ::CloseHandle(process.hProcess);
  return run;
}

}  // namespace

CommandRun RunCommand(const std::string& shellCommand) {
  // The one redirection the tests write, kept as a shell would: standard error joined.
  constexpr std::string_view kJoin = " 2>&1";
  if (shellCommand.ends_with(kJoin)) return Run(shellCommand.substr(0, shellCommand.size() - kJoin.size()), true);
  return Run(shellCommand, false);
}

CommandRun RunProgram(const std::string& program, const std::string& arguments) {
  return Run(Quoted(program) + " " + arguments, true);
}

std::string Quoted(const std::string& word) {
  // The C runtime's rules: backslashes double only before a quote or the closing quote.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace simtest
