/*
 * Decides what the page gets for one request target, without touching a socket. The target is
 * cleaned first, then tried in a fixed order: downloads redirect, hand-over to the proxy, lookup
 * in the served tree with the index page as fallback. The tree is built once and rewrites its text
 * files at that point, so a request costs only a search. An answer's body is a view, so the tree
 * or the text behind it must outlive the answer.
 */
#include "route.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "constants.hpp"
#include "text.hpp"
#include "url.hpp"

namespace tarven {
namespace {

namespace http = boost::beast::http;

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array kStandardTypes{
    ContentType{".avif", "image/avif"},
    ContentType{".css", "text/css; charset=utf-8"},
    ContentType{".gif", "image/gif"},
    ContentType{".htm", "text/html; charset=utf-8"},
    ContentType{".html", "text/html; charset=utf-8"},
    ContentType{".jpeg", "image/jpeg"},
    ContentType{".jpg", "image/jpeg"},
    ContentType{".js", "text/javascript; charset=utf-8"},
    ContentType{".json", "application/json"},
    ContentType{".mjs", "text/javascript; charset=utf-8"},
    ContentType{".pdf", "application/pdf"},
    ContentType{".png", "image/png"},
    ContentType{".svg", "image/svg+xml"},
    ContentType{".wasm", "application/wasm"},
    ContentType{".webp", "image/webp"},
    ContentType{".xml", "text/xml; charset=utf-8"},
};

// Searched after kStandardTypes, so an extension listed in both tables gets its type from the
// first one.
constexpr std::array kFallbackTypes{
    ContentType{".js", "application/javascript; charset=utf-8"},
    ContentType{".css", "text/css; charset=utf-8"},
    ContentType{".webmanifest", "application/manifest+json; charset=utf-8"},
};

constexpr std::string_view kDefaultType = "application/octet-stream";

constexpr std::array<std::string_view, 9> kTextExtensions{
    ".js", ".css", ".htm", ".html", ".svg", ".txt", ".xml", ".json", ".webmanifest"};

// Compared with the whole cleaned path: "/api" and "/api/" match, "/api/x" does not.
constexpr std::array<std::string_view, 4> kCloudPaths{"/api", "/auth", "/sync", "/webhook"};

constexpr std::string_view kDownloadsPrefix = "/downloads/";
constexpr std::string_view kIndexName = "index.html";

}  // namespace

// The body keeps a view of text without copying it, so callers pass text that outlives the answer.
Answer plainTextAnswer(http::status status, std::string_view text) {
  Answer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", std::string(kPlainTextType)},
                    {"X-Content-Type-Options", "nosniff"}};
  answer.body = text;
  return answer;
}

bool shouldProxy(std::string_view normalizedPath) {
  // The suffix counts in either case, so "/x.PHP" is proxied too; the fixed paths below must match
  // exactly.
  if (lowerCase(normalizedPath).ends_with(".php")) return true;
  return std::find(kCloudPaths.begin(), kCloudPaths.end(), normalizedPath) != kCloudPaths.end();
}

bool isTextAsset(std::string_view lowerExtension) {
  return std::find(kTextExtensions.begin(), kTextExtensions.end(), lowerExtension) !=
         kTextExtensions.end();
}

std::string extensionOf(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view extension = name.substr(dot);
  // The last dot may sit in a folder name: "a.b/c" yields ".b/c" here, which is no extension.
  if (extension.find_first_of("/\\") != std::string_view::npos) return {};
  return lowerCase(extension);
}

std::string contentTypeFor(std::string_view lowerExtension) {
  for (const auto& table : {std::span<const ContentType>(kStandardTypes),
                            std::span<const ContentType>(kFallbackTypes)}) {
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const ContentType& t) { return t.extension == lowerExtension; });
    if (it != table.end()) return std::string(it->type);
  }
  return std::string(kDefaultType);
}

std::string rewriteCloudUrls(std::string_view bytes, std::string_view cloudBaseUrl) {
  // Scans left to right and resumes behind each match, so inserted text is not searched again
  // within a pass. from must not be empty, since an empty match would never move start forward.
  auto replaceAll = [](std::string_view in, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(in.size());
    std::size_t start = 0;
    for (auto at = in.find(from); at != std::string_view::npos; at = in.find(from, start)) {
      out.append(in.substr(start, at - start));
      out.append(to);
      start = at + from.size();
    }
    out.append(in.substr(start));
    return out;
  };
  std::string withSlash = std::string(cloudBaseUrl) + "/";
  std::string localWithSlash = std::string(kLocalOrigin) + "/";
  std::string once = replaceAll(bytes, withSlash, localWithSlash);
  return replaceAll(once, cloudBaseUrl, kLocalOrigin);
}

// Keeps a reference to raw, which must therefore outlive this object. Only text files are copied;
// find serves the others straight from raw.
ServedTree::ServedTree(const AssetTree& raw, std::string_view cloudOrigin) : raw_(raw) {
  std::string baseUrl = std::string(cloudOrigin) + std::string(kCloudBasePath);
  // Entries are appended in the order of raw.files(), and the binary search in find relies on that
  // order being ascending by name.
  for (const auto& [name, bytes] : raw.files()) {
    if (isTextAsset(extensionOf(name)))
      rewritten_.emplace_back(name, rewriteCloudUrls(bytes, baseUrl));
  }
}

std::optional<std::string_view> ServedTree::find(std::string_view name) const {
  auto it =
      std::lower_bound(rewritten_.begin(), rewritten_.end(), name,
                       [](const auto& entry, std::string_view key) { return entry.first < key; });
  // lower_bound gives the first name not less than the key, so equality still has to be checked
  // before the rewritten copy is preferred to the raw bytes.
  if (it != rewritten_.end() && it->first == name) return std::string_view(it->second);
  return raw_.find(name);
}

Answer route(std::string_view target, const ServedTree& tree, std::string_view cloudOrigin) {
  auto path = cleanPath(target);
  if (!path) return plainTextAnswer(http::status::bad_request, kBadRequestText);

  // Tested before shouldProxy, so "/downloads/a.php" is redirected and not proxied. cleanPath
  // drops a trailing slash, so a bare "/downloads/" arrives as "/downloads" and does not match.
  if (path->size() >= 11 && path->starts_with(kDownloadsPrefix)) {
    Answer answer;
    answer.status = http::status::temporary_redirect;
    std::string location = std::string(cloudOrigin) + *path;
    answer.ownedBody = "<a href=\"" + location + "\">Temporary Redirect</a>.\n";
    answer.headers = {{"Location", location}, {"Content-Type", "text/html; charset=utf-8"}};
    // Set after ownedBody has its final text, because body only points into it.
    answer.body = answer.ownedBody;
    return answer;
  }

  if (shouldProxy(*path)) {
    Answer answer;
    answer.proxy = true;
    return answer;
  }

  std::string name = path->substr(1);
  // cleanPath has removed any trailing slash, so the raw target has to tell "/docs/", which
  // becomes "docs/index.html", from "/docs", which stays "docs".
  std::string_view rawPath = target.substr(0, target.find('?'));
  if (name.empty()) {
    name = kIndexName;
  } else if (rawPath.ends_with('/')) {
    name += "/";
    name += kIndexName;
  }

  auto bytes = tree.find(name);
  if (!bytes) {
    // A missing name without a dot in its last element gets the index page, so "/settings/user"
    // can load the page, while a missing "/img/x.png" stays a 404. Without a slash, rfind gives
    // npos, and adding 1 wraps to 0, which takes the whole name.
    std::string_view lastElement = std::string_view(name).substr(name.rfind('/') + 1);
    if (lastElement.find('.') == std::string_view::npos) {
      name = kIndexName;
      bytes = tree.find(name);
    }
  }
  if (!bytes) return plainTextAnswer(http::status::not_found, kNotFoundText);

  std::string extension = extensionOf(name);
  // Only the root index page matches by name; "docs/index.html" falls under the one-day rule.
  bool revalidate = name == kIndexName || extension == ".js" || extension == ".css" ||
                    extension == ".webmanifest";
  Answer answer;
  answer.headers = {{"Content-Type", contentTypeFor(extension)},
                    {"X-Content-Type-Options", "nosniff"},
                    {"Referrer-Policy", "strict-origin-when-cross-origin"},
                    {"Cache-Control", revalidate ? "no-cache" : "public, max-age=86400"}};
  answer.body = *bytes;
  return answer;
}

}  // namespace tarven
