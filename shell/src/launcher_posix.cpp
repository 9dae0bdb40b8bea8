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

std::optional<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string argv0 = program;
  argv.push_back(argv0.data());
  std::vector<std::string> owned = arguments;
  for (auto& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  return pid;
}

void waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool runAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  auto pid = spawn(program, arguments);
  if (!pid) return false;
  waitFor(*pid);
  return true;
}

}  // namespace

void openAppWindow() {
  std::string profile = posixProfileFolder();
  std::error_code ignored;
  std::filesystem::create_directories(profile, ignored);
  std::filesystem::permissions(profile, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ignored);
  auto arguments = appWindowArguments(profile);

  std::vector<std::string> programs;
  if (std::string chosen = processEnv("TARVEN_BROWSER"); !chosen.empty()) {
    programs.push_back(chosen);
  } else {
    for (const auto& name : posixBrowserNames()) {
      if (auto found = findOnPath(name)) programs.push_back(*found);
    }
  }
  for (const auto& program : programs) {
    if (runAndWait(program, arguments)) return;
  }

  if (auto opener = spawn("xdg-open", {std::string(kAppUrl)})) {
    std::thread([pid = *opener] { waitFor(pid); }).detach();
  }
  std::this_thread::sleep_for(kFallbackWindowWait);
}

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
