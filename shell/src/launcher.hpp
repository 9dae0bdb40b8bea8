// The app window and the fatal-error dialog. The platform backends start and wait for processes;
// the argument lists and candidate orders they use are decided by the pure functions below.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "environment.hpp"

namespace tarven {

// Edge installs to try on Windows, the bare "msedge.exe" always last.
std::vector<std::string> edgePaths(const EnvLookup& env = processEnv);
std::string windowsProfileFolder(const EnvLookup& env = processEnv);
// Chromium-family browsers tried on PATH elsewhere, and their profile folder.
std::vector<std::string> posixBrowserNames();
std::string posixProfileFolder(const EnvLookup& env = processEnv);
// The six arguments of the app window.
std::vector<std::string> appWindowArguments(std::string_view profileFolder);
// The six, plus what Chromium needs to start at all when the effective user is root.
std::vector<std::string> posixWindowArguments(std::string_view profileFolder, bool effectiveRoot);

// Doubles every single quote so the text stays one single-quoted PowerShell string.
std::string doubleSingleQuotes(std::string_view text);
std::string messageBoxScript(std::string_view caption, std::string_view message);
// Quotes one argument so that the C runtime's command-line splitting gives it back unchanged.
std::string quoteWindowsArgument(std::string_view argument);

// Blocks until the window's browser process ends (or the fallback wait is over).
void openAppWindow();
// Blocks until the user has closed the message box.
void fatalDialog(std::string_view caption, std::string_view message);

}  // namespace tarven
