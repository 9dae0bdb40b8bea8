// URL handling of the shell: request targets on the local origin, cloud URLs and redirects.
// Pure functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarven {

struct UrlParts {
  std::string_view scheme;  // empty for a relative reference
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
};

// Splits a URL reference into its components; the fragment is dropped. The parts point into `url`.
UrlParts splitUrl(std::string_view url);

// The dot-segment removal of URL resolution: "." and ".." elements go, ".." with the one before.
std::string removeDotSegments(std::string_view path);

// The host of an absolute URL in lower case, without user information and port.
std::string hostOf(std::string_view url);

// Bytes a URL may not carry as they are (space, controls, non-ASCII) percent-encoded.
std::string escapeUnsafeBytes(std::string_view text);

// Every %XX escape decoded; nothing when an escape is malformed or cut off.
std::optional<std::string> percentDecode(std::string_view text);

// "/" + decoded path, cleaned lexically; nothing when the path's escapes are malformed.
std::optional<std::string> cleanPath(std::string_view target);

// The cloud URL for a request target as received; nothing when that makes no valid URL.
std::optional<std::string> cloudTarget(std::string_view cloudOrigin, std::string_view target);

// A redirect's Location resolved against the URL that answered it; nothing unless http(s).
std::optional<std::string> resolveLocation(std::string_view base, std::string_view location);

}  // namespace tarven
