// Windows backend: Edge in app mode, the default browser through rundll32, a WPF message box.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "constants.hpp"
#include "launcher.hpp"
#include "wide_text.hpp"

namespace tarven {
namespace {

// Owns a process handle; closing it never ends the process.
class ProcessHandle {
 public:
  explicit ProcessHandle(HANDLE handle) : handle_(handle) {}
  ~ProcessHandle() { CloseHandle(handle_); }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  void wait() const { WaitForSingleObject(handle_, INFINITE); }

 private:
  HANDLE handle_;
};

// A bare program name is looked up on the search path by CreateProcess itself.
std::optional<ProcessHandle> start(const std::string& program,
                                   const std::vector<std::string>& arguments, DWORD flags = 0) {
  // CreateProcess takes one string, so the program goes first as argument zero and each argument
  // is quoted for the child to split apart again.
  std::string commandLine = quoteWindowsArgument(program);
  for (const auto& argument : arguments) {
    commandLine += ' ';
    commandLine += quoteWindowsArgument(argument);
  }
  std::wstring wideCommand = widenUtf8(commandLine);
  bool bare = program.find('\\') == std::string::npos;
  std::wstring wideProgram = widenUtf8(program);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may modify the command line, so it needs a writable buffer. A null application
  // name makes it take the program from that line and search for it; a name with a backslash is
  // passed directly. FALSE keeps inheritable handles out of the child.
  if (!CreateProcessW(bare ? nullptr : wideProgram.c_str(), wideCommand.data(), nullptr, nullptr,
                      FALSE, flags, nullptr, nullptr, &startup, &process)) {
    return std::nullopt;
  }
  // Waiting needs only the process handle; the thread handle would leak.
  CloseHandle(process.hThread);
  // Built in place, since the handle owner can be neither copied nor moved.
  return std::optional<ProcessHandle>(std::in_place, process.hProcess);
}

bool exists(const std::string& path) {
  return GetFileAttributesW(widenUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

void openAppWindow() {
  std::string profile = windowsProfileFolder();
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(widenUtf8(profile)), ignored);
  auto arguments = appWindowArguments(profile);
  for (const auto& candidate : edgePaths()) {
    bool bare = candidate.find('\\') == std::string::npos;
    // The bare name skips the file check, because only the search in CreateProcess can tell
    // whether it resolves.
    if (!bare && !exists(candidate)) continue;
    if (auto edge = start(candidate, arguments)) {
      edge->wait();
      return;
    }
  }
  // The returned handle closes at once while rundll32 goes on. Its end would not tell when the
  // browser window closes, so the wait below is a fixed time.
  start("rundll32", {"url.dll,FileProtocolHandler", std::string(kAppUrl)});
  std::this_thread::sleep_for(kFallbackWindowWait);
}

void fatalDialog(std::string_view caption, std::string_view message) {
  // CREATE_NO_WINDOW suppresses PowerShell's console; the message box still appears.
  if (auto powershell =
          start("powershell",
                {"-NoProfile", "-NonInteractive", "-Command", messageBoxScript(caption, message)},
                CREATE_NO_WINDOW)) {
    powershell->wait();
  }
}

}  // namespace tarven
