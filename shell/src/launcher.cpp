/*
 * Decides which browsers are tried, where their profile lives and what command line they get,
 * without starting anything. The environment comes in through a lookup parameter, so a test can
 * fix every result. A platform backend takes the candidates and the profile folder from here,
 * turns the folder into window arguments and tries the programs in order. Dialog text is quoted
 * twice on Windows: first as a script literal, then with the whole script as one command-line
 * argument.
 */
#include "launcher.hpp"

#include "constants.hpp"

namespace tarven {

std::vector<std::string> edgePaths(const EnvLookup& env) {
  std::vector<std::string> candidates;
  for (std::string_view variable : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    std::string root = env(variable);
    // An unset root is skipped; otherwise the path would begin with a backslash and point into the
    // current drive.
    if (!root.empty()) candidates.push_back(root + "\\Microsoft\\Edge\\Application\\msedge.exe");
  }
  candidates.emplace_back("msedge.exe");
  return candidates;
}

std::string windowsProfileFolder(const EnvLookup& env) {
  std::string root = env("LOCALAPPDATA");
  return root.empty() ? std::string("TARVEN\\WindowsAppProfile")
                      : root + "\\TARVEN\\WindowsAppProfile";
}

std::vector<std::string> posixBrowserNames() {
  return {"microsoft-edge", "microsoft-edge-stable", "chromium", "chromium-browser",
          "google-chrome"};
}

std::string posixProfileFolder(const EnvLookup& env) {
  std::string data = env("XDG_DATA_HOME");
  if (data.empty()) data = env("HOME") + "/.local/share";
  return data + "/TARVEN/AppProfile";
}

std::vector<std::string> appWindowArguments(std::string_view profileFolder) {
  return {"--app=" + std::string(kAppUrl),
          "--user-data-dir=" + std::string(profileFolder),
          "--no-first-run",
          "--disable-background-mode",
          "--disable-features=msEdgeSidebarV2",
          "--window-size=1440,920"};
}

std::vector<std::string> posixWindowArguments(std::string_view profileFolder, bool effectiveRoot) {
  auto arguments = appWindowArguments(profileFolder);
  // Chromium refuses to run as root with its sandbox on; containers and fresh servers run as root.
  if (effectiveRoot) arguments.emplace_back("--no-sandbox");
  return arguments;
}

std::string doubleSingleQuotes(std::string_view text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

// Show takes the message before the caption, the reverse of the parameters here. Doubling turns
// it's into 'it''s', so an apostrophe cannot end the literal early.
std::string messageBoxScript(std::string_view caption, std::string_view message) {
  return "Add-Type -AssemblyName PresentationFramework; [System.Windows.MessageBox]::Show('" +
         doubleSingleQuotes(message) + "','" + doubleSingleQuotes(caption) + "')";
}

std::string quoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  // An empty argument gets quotes too, or it would vanish from the command line.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: double them there, and escape the quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace tarven
