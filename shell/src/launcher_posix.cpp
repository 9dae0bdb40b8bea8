// Development and Linux backend: a Chromium-family browser, xdg-open, zenity or standard error.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "constants.hpp"
#include "launcher.hpp"

extern char** environ;

namespace tarven {
namespace {

using Clock = std::chrono::steady_clock;

// Walks PATH in order, so the earliest match wins. An empty entry means the current directory, and
// the <= lets the loop reach one at the very end: "/usr/bin:" tries /usr/bin/name, then ./name.
std::optional<std::string> findOnPath(const std::string& name) {
  std::string path = processEnv("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string folder = path.substr(start, end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// The child gets standard input, output and error only: a browser that outlives the shell must not
// hold its listening socket, its connections or the cloud client's sockets.
std::optional<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string argv0 = program;
  argv.push_back(argv0.data());
  // argv holds raw pointers into these strings, so the copy must stay alive and unresized until
  // posix_spawnp returns. The const input cannot supply the mutable char* the call expects.
  std::vector<std::string> owned = arguments;
  for (auto& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  // The error comes back as the return value, not through errno. A name without a slash is
  // searched on PATH, so a bare xdg-open works.
  int failed = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::nullopt;
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The status of a process that ended within the limit; nothing while it still runs.
std::optional<int> waitWithin(pid_t pid, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    int status = 0;
    // WNOHANG yields 0 while the child runs. A match also reaps it, so that pid must not be waited
    // for again.
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds{50});
  }
  return std::nullopt;
}

// True says the program was started and waited for; its exit status is dropped.
bool runAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  auto pid = spawn(program, arguments);
  if (!pid) return false;
  waitFor(*pid);
  return true;
}

// A signal is an ending from outside (the user, the session); only an exit status tells failure.
bool failedStatus(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

// WEXITSTATUS means something only after a normal exit, so callers check failedStatus first.
std::string endedText(const std::string& program, int status) {
  return program + " skončil so stavom " + std::to_string(WEXITSTATUS(status));
}

std::string notStartedText(const std::string& program) {
  return program + " sa nepodarilo spustiť";
}

void report(const std::string& line) {
  std::cerr << "TARVEN: " << line << std::endl;
}

}  // namespace

void openAppWindow() {
  std::string profile = posixProfileFolder();
  std::error_code ignored;
  std::filesystem::create_directories(profile, ignored);
  // A browser profile holds private data such as cookies, so the mode becomes 0700, even on a
  // folder that already existed.
  std::filesystem::permissions(profile, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ignored);
  auto arguments = posixWindowArguments(profile, ::geteuid() == 0);

  std::vector<std::string> programs;
  if (std::string chosen = processEnv("TARVEN_BROWSER"); !chosen.empty()) {
    programs.push_back(chosen);
  } else {
    for (const auto& name : posixBrowserNames()) {
      if (auto found = findOnPath(name)) programs.push_back(*found);
    }
  }
  std::string failures;
  auto fail = [&](const std::string& line) {
    report(line);
    failures += "\n" + line;
  };
  for (const auto& program : programs) {
    // The start time separates a browser that could not open its window from one that ran and
    // failed later: only a failure before kFailedStartLimit moves on to the next candidate.
    const auto started = Clock::now();
    auto pid = spawn(program, arguments);
    if (!pid) {
      fail(notStartedText(program));
      continue;
    }
    int status = waitFor(*pid);
    if (!failedStatus(status)) return;
    // A window that was open a while ends the app even when its browser fails at the end.
    if (Clock::now() - started >= kFailedStartLimit) {
      report(endedText(program, status));
      return;
    }
    fail(endedText(program, status));
  }

  const std::string opener = "xdg-open";
  if (auto pid = spawn(opener, {std::string(kAppUrl)})) {
    auto status = waitWithin(*pid, kFailedStartLimit);
    if (!status) {
      // Still running counts as success. The detached thread reaps the opener when it ends, so it
      // does not linger as a zombie during the fallback wait.
      std::thread([pid = *pid] { waitFor(pid); }).detach();
    }
    if (!status || !failedStatus(*status)) {
      // The opener's end says nothing about the browser window, so a fixed wait stands in for it;
      // the shell closes its server once this function returns.
      std::this_thread::sleep_for(kFallbackWindowWait);
      return;
    }
    fail(endedText(opener, *status));
  } else {
    fail(notStartedText(opener));
  }
  fatalDialog(kFatalCaption, std::string(kWindowFailedMessage) + failures);
}

// A program named in TARVEN_DIALOG gets caption and message as two arguments and replaces the
// other ways. Without it zenity is tried, and standard error serves when zenity is missing or
// cannot be started.
void fatalDialog(std::string_view caption, std::string_view message) {
  if (std::string dialog = processEnv("TARVEN_DIALOG"); !dialog.empty()) {
    runAndWait(dialog, {std::string(caption), std::string(message)});
    return;
  }
  if (auto zenity = findOnPath("zenity")) {
    if (runAndWait(*zenity, {"--error", "--no-markup", "--title=" + std::string(caption),
                             "--text=" + std::string(message)})) {
      return;
    }
  }
  std::cerr << caption << ": " << message << std::endl;
}

}  // namespace tarven
