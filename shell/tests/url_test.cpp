#include "url.hpp"

#include <gtest/gtest.h>

namespace tarven {
namespace {

TEST(SplitUrl, SchemeAuthorityPathAndQueryWithoutTheFragment) {
  struct Case {
    std::string_view url, scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
  } cases[] = {
      {"https://user@Cloud.example:8443/a/b.php?x=1#top", "https", "user@Cloud.example:8443",
       "/a/b.php", "x=1"},
      {"https://cloud.example", "https", "cloud.example", "", std::nullopt},
      {"https://cloud.example?q", "https", "cloud.example", "", "q"},
      {"//other.example/p", "", "other.example", "/p", std::nullopt},
      {"../c.php?", "", std::nullopt, "../c.php", ""},
      {"mailto:someone@example.sk", "mailto", std::nullopt, "someone@example.sk", std::nullopt},
      // A colon after a character no scheme may hold belongs to the path.
      {"a/b:c", "", std::nullopt, "a/b:c", std::nullopt},
      {":x", "", std::nullopt, ":x", std::nullopt},
      {"#only", "", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    UrlParts parts = splitUrl(c.url);
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(parts.authority, c.authority) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
    EXPECT_EQ(parts.query, c.query) << c.url;
  }
}

TEST(RemoveDotSegments, DropsDotsAndClimbsNoHigherThanTheRoot) {
  struct Case {
    std::string_view path, expected;
  } cases[] = {
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/a/b/..", "/a/"},
      {"/a/b/.", "/a/b/"},
      {"/../../x", "/x"},
      {"../x", "x"},
      {"./x", "x"},
      {"..", ""},
      {"/", "/"},
      {"", ""},
      {"/a/..b/.c", "/a/..b/.c"},
  };
  for (const auto& c : cases) EXPECT_EQ(removeDotSegments(c.path), c.expected) << c.path;
}

TEST(HostOf, LowerCaseWithoutUserInformationAndPort) {
  struct Case {
    std::string_view url, host;
  } cases[] = {
      {"https://Cloud.Example/vevorad", "cloud.example"},
      {"https://user:pass@cloud.example:8443/x", "cloud.example"},
      {"https://a@b@cloud.example", "cloud.example"},
      {"http://[::1]:8080/x", "[::1]"},
      {"https://cloud.example?q=@x", "cloud.example"},
      {"/no/authority", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hostOf(c.url), c.host) << c.url;
}

TEST(PercentEscapes, UnsafeBytesEscapedAndEscapesDecoded) {
  EXPECT_EQ(escapeUnsafeBytes("/a b/\xc3\xa1?x=%41&t=\t\x7f~"), "/a%20b/%C3%A1?x=%41&t=%09%7F~");
  EXPECT_EQ(escapeUnsafeBytes(std::string_view("\0!", 2)), "%00!");

  struct Case {
    std::string_view text;
    std::optional<std::string> decoded;
  } cases[] = {
      {"/a%20b/%c3%A1", "/a b/\xc3\xa1"},
      {"%2e%2E%2f", "../"},
      {"%00", std::string("\0", 1)},
      {"plain+text", "plain+text"},
      {"%zz", std::nullopt},
      {"%4", std::nullopt},
      {"end%", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.text), c.decoded) << c.text;
}

TEST(CleanPath, CleansLexicallyAndNeverClimbsAboveTheRoot) {
  struct Case {
    std::string_view target, expected;
  } cases[] = {
      {"/", "/"},
      {"", "/"},
      {"//a///b/", "/a/b"},
      {"/./a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/../index.html", "/index.html"},
      {"/../../../../etc/passwd", "/etc/passwd"},
      {"/%2e%2e/%2E%2E/secret", "/secret"},
      {"/a%2f..%2f..%2fb", "/b"},
      {"/sync/", "/sync"},
      {"/x?y=/../z", "/x"},
      {"/a%20b", "/a b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cleanPath(c.target).value_or("<bad>"), c.expected) << c.target;
  EXPECT_FALSE(cleanPath("/bad%zz"));
  EXPECT_FALSE(cleanPath("/cut%4"));
}

TEST(CloudTarget, AppendsTheTargetAsReceivedToTheCloudBaseUrl) {
  struct Case {
    const char* target;
    std::optional<std::string> url;
  } cases[] = {
      {"/api.php?action=load", "https://cloud.example/vevorad/api.php?action=load"},
      {"/x/../Registry.PHP?path=%2Fv1%2Fsearch%3Fq%3Dabc",
       "https://cloud.example/vevorad/x/../Registry.PHP?path=%2Fv1%2Fsearch%3Fq%3Dabc"},
      {"/sync", "https://cloud.example/vevorad/sync"},
      {"/a%20b.php?q=%zz", "https://cloud.example/vevorad/a%20b.php?q=%zz"},
      {"/\xc3\xa1.php", "https://cloud.example/vevorad/%C3%A1.php"},
      {"/bad%zz.php", std::nullopt},
      {"/bad%2.php", std::nullopt},
      {"/cut%", std::nullopt},
      {"api.php", std::nullopt},
      {"*", std::nullopt},
      {"/tab\t.php", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cloudTarget("https://cloud.example", c.target), c.url) << c.target;
}

TEST(ResolveLocation, ResolvesLikeABrowser) {
  const char* base = "https://cloud.example/vevorad/a/b.php?x=1";
  struct Case {
    const char* location;
    std::optional<std::string> url;
  } cases[] = {
      {"https://other.example/p?q", "https://other.example/p?q"},
      {"//other.example:8443/p", "https://other.example:8443/p"},
      {"/vevorad/c.php", "https://cloud.example/vevorad/c.php"},
      {"c.php?y=2", "https://cloud.example/vevorad/a/c.php?y=2"},
      {"../c.php", "https://cloud.example/vevorad/c.php"},
      {"./../../../c.php", "https://cloud.example/c.php"},
      {"?y=2", "https://cloud.example/vevorad/a/b.php?y=2"},
      {"", "https://cloud.example/vevorad/a/b.php?x=1"},
      {"#top", "https://cloud.example/vevorad/a/b.php?x=1"},
      {"/a/./b/../c/", "https://cloud.example/a/c/"},
      {"/with space/é", "https://cloud.example/with%20space/%C3%A9"},
      {"http://plain.example/", "http://plain.example/"},
      {"ftp://files.example/x", std::nullopt},
      {"mailto:someone@example.sk", std::nullopt},
      {"https:///nohost", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveLocation(base, c.location), c.url) << c.location;
}

}  // namespace
}  // namespace tarven
