/*
 * Checks the strings the launcher builds: browser paths, profile folders, window arguments, the
 * message box script and Windows quoting. Environment variables come from a map passed to envOf,
 * so results do not depend on the machine. Whole lists are compared, so order and count matter as
 * well as content.
 */
#include "launcher.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tarven {
namespace {

// The lambda holds its own copy of the map, so the lookup stays usable after the argument is gone.
// An unset name reads as an empty string, just like one set to nothing.
EnvLookup envOf(std::map<std::string, std::string, std::less<>> values) {
  return [values](std::string_view name) {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
}

TEST(EdgePaths, OrderAndMissingVariables) {
  using List = std::vector<std::string>;
  // With no folder variable set, only the bare program name remains.
  EXPECT_EQ(edgePaths(envOf({})), List{"msedge.exe"});
  EXPECT_EQ(edgePaths(envOf({{"ProgramFiles(x86)", "C:\\PF86"},
                             {"ProgramFiles", "C:\\PF"},
                             {"LOCALAPPDATA", "C:\\U\\L"}})),
            (List{"C:\\PF86\\Microsoft\\Edge\\Application\\msedge.exe",
                  "C:\\PF\\Microsoft\\Edge\\Application\\msedge.exe",
                  "C:\\U\\L\\Microsoft\\Edge\\Application\\msedge.exe", "msedge.exe"}));
  EXPECT_EQ(edgePaths(envOf({{"ProgramFiles(x86)", ""}, {"ProgramFiles", "C:\\PF"}})),
            (List{"C:\\PF\\Microsoft\\Edge\\Application\\msedge.exe", "msedge.exe"}));
}

TEST(ProfileFolders, WindowsAndPosix) {
  EXPECT_EQ(windowsProfileFolder(envOf({{"LOCALAPPDATA", "C:\\U\\L"}})),
            "C:\\U\\L\\TARVEN\\WindowsAppProfile");
  // Without the variable the folder is relative, with no leading separator.
  EXPECT_EQ(windowsProfileFolder(envOf({})), "TARVEN\\WindowsAppProfile");
  // Both variables are set here to show that XDG_DATA_HOME wins over HOME.
  EXPECT_EQ(posixProfileFolder(envOf({{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}})),
            "/x/TARVEN/AppProfile");
  EXPECT_EQ(posixProfileFolder(envOf({{"HOME", "/h"}})), "/h/.local/share/TARVEN/AppProfile");
}

TEST(AppWindowArguments, TheSixInOrder) {
  EXPECT_EQ(
      appWindowArguments("P"),
      (std::vector<std::string>{"--app=http://127.0.0.1:44127/?native=windows", "--user-data-dir=P",
                                "--no-first-run", "--disable-background-mode",
                                "--disable-features=msEdgeSidebarV2", "--window-size=1440,920"}));
}

TEST(AppWindowArguments, PosixAddsNoSandboxOnlyForRoot) {
  const auto six = appWindowArguments("P");
  EXPECT_EQ(posixWindowArguments("P", false), six);
  auto asRoot = six;
  asRoot.emplace_back("--no-sandbox");
  EXPECT_EQ(posixWindowArguments("P", true), asRoot);
}

TEST(MessageBox, QuotesDoubledMessageFirst) {
  EXPECT_EQ(doubleSingleQuotes("it's 'x'"), "it''s ''x''");
  // The caption is the first argument but comes last in the script. Its own quote is doubled and
  // then followed by the closing one, hence three in a row.
  EXPECT_EQ(messageBoxScript("Cap'", "C:\\O'Brien\\x"),
            "Add-Type -AssemblyName PresentationFramework; "
            "[System.Windows.MessageBox]::Show('C:\\O''Brien\\x','Cap''')");
}

// Backslashes are doubled only in front of a quote, including the closing one. In the last case
// two backslashes precede a quote: they become four, and a fifth escapes the quote. An empty
// argument needs its pair of quotes, or it would vanish from the command line.
TEST(WindowsArguments, QuotedOnlyWhereNeeded) {
  struct Case {
    std::string_view argument, quoted;
  } cases[] = {
      {"--no-first-run", "--no-first-run"},
      {"", "\"\""},
      {"C:\\Program Files\\x.exe", "\"C:\\Program Files\\x.exe\""},
      {"a\"b", "\"a\\\"b\""},
      {"dir with\\", "\"dir with\\\\\""},
      {"a\\\\\"b c", "\"a\\\\\\\\\\\"b c\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteWindowsArgument(c.argument), c.quoted) << c.argument;
}

}  // namespace
}  // namespace tarven
