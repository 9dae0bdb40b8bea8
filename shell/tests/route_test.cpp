#include "route.hpp"

#include <gtest/gtest.h>

namespace tarven {
namespace {

constexpr std::string_view kOrigin = "https://cloud.example.sk";

std::string header(const Answer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

class RouteTest : public ::testing::Test {
 protected:
  AssetTree raw{{
      {"index.html", "<a href=\"https://cloud.example.sk/vevorad/x\">app</a>"},
      {"duzevad/index.html", "trust"},
      {"privacy.html", "privacy"},
      {"app.js", "fetch('https://cloud.example.sk/vevorad');"},
      {"manifest.webmanifest", "{}"},
      {"robots.txt", "User-agent: *"},
      {"icon-192.png", "https://cloud.example.sk/vevorad/"},
  }};
  ServedTree tree{raw, kOrigin};
};

TEST(ShouldProxy, PhpAnywhereAndFourExactPaths) {
  for (auto path :
       {"/api.php", "/x/Registry.PHP", "/a/b/c.pHp", "/api", "/auth", "/sync", "/webhook"}) {
    EXPECT_TRUE(shouldProxy(path)) << path;
  }
  for (auto path : {"/", "/Sync", "/API", "/api/list", "/php", "/x.php5", "/index.html", "/apis"}) {
    EXPECT_FALSE(shouldProxy(path)) << path;
  }
}

TEST(Extensions, ExtensionTextAssetAndContentType) {
  EXPECT_EQ(extensionOf("a/B.PNG"), ".png");
  EXPECT_EQ(extensionOf("dir.v2/file"), "");
  EXPECT_EQ(extensionOf("dir.v2\\file"), "");
  EXPECT_EQ(extensionOf("noext"), "");

  for (auto ext :
       {".js", ".css", ".htm", ".html", ".svg", ".txt", ".xml", ".json", ".webmanifest"}) {
    EXPECT_TRUE(isTextAsset(ext)) << ext;
  }
  for (auto ext : {".png", ".mjs", ".pdf", ""}) EXPECT_FALSE(isTextAsset(ext)) << ext;

  struct Case {
    std::string_view extension, type;
  } cases[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".xml", "text/xml; charset=utf-8"},
      {".webmanifest", "application/manifest+json; charset=utf-8"},
      {".txt", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(contentTypeFor(c.extension), c.type) << c.extension;
}

TEST(Rewrite, WithAndWithoutSlashByteWise) {
  std::string_view base = "https://c.sk/vevorad";
  EXPECT_EQ(rewriteCloudUrls("a https://c.sk/vevorad/x b https://c.sk/vevorad c", base),
            "a http://127.0.0.1:44127/x b http://127.0.0.1:44127 c");
  EXPECT_EQ(rewriteCloudUrls("https://c.sk/vevorad/https://c.sk/vevorad/", base),
            "http://127.0.0.1:44127/http://127.0.0.1:44127/");
  EXPECT_EQ(rewriteCloudUrls("HTTPS://C.SK/VEVORAD/ https://c.sk/vevora", base),
            "HTTPS://C.SK/VEVORAD/ https://c.sk/vevora");
  std::string binary("\0https://c.sk/vevorad\xff", 22);
  EXPECT_EQ(rewriteCloudUrls(binary, base), std::string("\0http://127.0.0.1:44127\xff", 24));
}

TEST_F(RouteTest, FilesGetTheirTypesRewriteAndCaching) {
  struct Case {
    std::string_view target, body, type, cache;
  } cases[] = {
      {"/", "<a href=\"http://127.0.0.1:44127/x\">app</a>", "text/html; charset=utf-8", "no-cache"},
      {"/index.html", "<a href=\"http://127.0.0.1:44127/x\">app</a>", "text/html; charset=utf-8",
       "no-cache"},
      {"/settings", "<a href=\"http://127.0.0.1:44127/x\">app</a>", "text/html; charset=utf-8",
       "no-cache"},
      {"/duzevad", "<a href=\"http://127.0.0.1:44127/x\">app</a>", "text/html; charset=utf-8",
       "no-cache"},
      {"/duzevad/", "trust", "text/html; charset=utf-8", "public, max-age=86400"},
      {"/privacy.html", "privacy", "text/html; charset=utf-8", "public, max-age=86400"},
      {"/app.js?v=2", "fetch('http://127.0.0.1:44127');", "text/javascript; charset=utf-8",
       "no-cache"},
      {"/manifest.webmanifest", "{}", "application/manifest+json; charset=utf-8", "no-cache"},
      {"/robots.txt", "User-agent: *", "application/octet-stream", "public, max-age=86400"},
      {"/icon-192.png", "https://cloud.example.sk/vevorad/", "image/png", "public, max-age=86400"},
      {"/x/../ICON-192.png/../icon-192.png", "https://cloud.example.sk/vevorad/", "image/png",
       "public, max-age=86400"},
  };
  for (const auto& c : cases) {
    Answer answer = route(c.target, tree, kOrigin);
    EXPECT_FALSE(answer.proxy) << c.target;
    EXPECT_EQ(answer.status, boost::beast::http::status::ok) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
    EXPECT_EQ(header(answer, "Content-Type"), c.type) << c.target;
    EXPECT_EQ(header(answer, "Cache-Control"), c.cache) << c.target;
    EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff") << c.target;
    EXPECT_EQ(header(answer, "Referrer-Policy"), "strict-origin-when-cross-origin") << c.target;
  }
}

TEST_F(RouteTest, MissingFilesRedirectsAndCloudCalls) {
  for (auto target : {"/nothing.js", "/nothing/", "/missing.png", "/duzevad/x.html"}) {
    Answer answer = route(target, tree, kOrigin);
    EXPECT_EQ(answer.status, boost::beast::http::status::not_found) << target;
    EXPECT_EQ(answer.body, "404 page not found\n");
    EXPECT_EQ(header(answer, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(header(answer, "Cache-Control"), "<none>");
  }

  Answer download = route("/downloads/a.zip?x=1", tree, kOrigin);
  EXPECT_EQ(download.status, boost::beast::http::status::temporary_redirect);
  EXPECT_EQ(header(download, "Location"), "https://cloud.example.sk/downloads/a.zip");
  EXPECT_EQ(header(download, "Referrer-Policy"), "<none>");
  // Neither is a download: the folder falls back to the page, the folder index is missing.
  EXPECT_EQ(route("/downloads", tree, kOrigin).status, boost::beast::http::status::ok);
  EXPECT_EQ(route("/downloads/", tree, kOrigin).status, boost::beast::http::status::not_found);

  for (auto target : {"/api.php?action=list", "/x/y.PHP", "/sync", "/sync/", "/a/../auth"}) {
    EXPECT_TRUE(route(target, tree, kOrigin).proxy) << target;
  }
  for (auto target : {"/Sync", "/api/list"}) EXPECT_FALSE(route(target, tree, kOrigin).proxy);

  EXPECT_EQ(route("/%zz", tree, kOrigin).status, boost::beast::http::status::bad_request);
}

}  // namespace
}  // namespace tarven
