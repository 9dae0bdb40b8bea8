/*
 * Splits, cleans and resolves URLs by plain string work. cleanPath turns a request target into the
 * decoded path used for local routing, while cloudTarget keeps the target's own escapes and puts
 * it behind the cloud base. resolveLocation builds an absolute URL from a redirect with splitUrl
 * and removeDotSegments. Input that cannot be handled gives an empty optional, not an exception.
 * Parts from splitUrl are views, so the text they were cut from must stay alive while they are
 * used.
 */
#include "url.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "constants.hpp"
#include "text.hpp"

namespace tarven {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte 0xE9 becomes "%E9": the high four bits give 14, the low four give 9. The unsigned parameter
// keeps the table index within 0 to 15.
void appendEscaped(std::string& out, unsigned char byte) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

}  // namespace

std::string escapeUnsafeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // A percent sign is 0x25 and passes unchanged, so escapes already present are not encoded
    // twice.
    if (byte <= 0x20 || byte >= 0x7f) {
      appendEscaped(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

UrlParts splitUrl(std::string_view url) {
  UrlParts parts;
  url = url.substr(0, url.find('#'));
  std::size_t colon = url.find(':');
  // A colon ends a scheme only if a letter comes first and just letters, digits, "+", "-" or "."
  // precede it. In "/a:b" the slash rules that out, and the text stays a path.
  if (colon != std::string_view::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(url[0])) &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    parts.scheme = url.substr(0, colon);
    url.remove_prefix(colon + 1);
  }
  if (url.starts_with("//")) {
    std::size_t end = url.find_first_of("/?", 2);
    // An authority that is present but empty, as in "///x", differs from none at all;
    // resolveLocation relies on the difference.
    parts.authority = url.substr(2, end == std::string_view::npos ? url.size() - 2 : end - 2);
    url.remove_prefix(std::min(url.size(), end));
  }
  std::size_t question = url.find('?');
  parts.path = url.substr(0, question);
  if (question != std::string_view::npos) parts.query = url.substr(question + 1);
  return parts;
}

std::string removeDotSegments(std::string_view path) {
  std::string input(path);
  std::string output;
  // Without a slash in output, rfind gives npos, on which erase would throw; min turns it into the
  // end, and nothing is removed. So "/../a" gives "/a" and cannot climb above the root.
  auto dropLastSegment = [&output] { output.erase(std::min(output.size(), output.rfind('/'))); };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.erase(0, 3);
    } else if (input.starts_with("./") || input.starts_with("/./")) {
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      // Keeps the second slash as the start of the next segment. For "/a/b/../c", output is "/a/b"
      // here, drops to "/a" and ends as "/a/c".
      input.erase(0, 3);
      dropLastSegment();
    } else if (input == "/..") {
      input = "/";
      dropLastSegment();
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // The search starts at 1 so that the leading slash moves along with its segment.
      std::size_t end = input.find('/', 1);
      if (end == std::string::npos) end = input.size();
      output.append(input, 0, end);
      input.erase(0, end);
    }
  }
  return output;
}

std::string hostOf(std::string_view url) {
  std::string_view authority = splitUrl(url).authority.value_or("");
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // A bracketed IPv6 host contains colons, so it ends at its bracket: "[::1]:80" gives "[::1]".
  // With no closing bracket, npos plus 1 is 0 and the host is empty.
  std::size_t end = authority.starts_with('[') ? authority.find(']') + 1 : authority.find(':');
  return lowerCase(authority.substr(0, end));
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%41" has length 3 and passes, "%4" does not.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<std::string> cleanPath(std::string_view target) {
  std::string_view rawPath = target.substr(0, target.find('?'));
  // Decoded before splitting, so "%2F" separates elements and "%2e%2e" counts as "..":
  // "/a/%2e%2e/b/" becomes "/b". The elements point into decoded, which must live until path is
  // built.
  auto decoded = percentDecode(rawPath);
  if (!decoded) return std::nullopt;

  std::vector<std::string_view> elements;
  std::string_view rest = *decoded;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view element = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A ".." with nothing left to remove is dropped, so the result stays below the root.
      if (!elements.empty()) elements.pop_back();
      continue;
    }
    elements.push_back(element);
  }
  std::string path;
  for (auto element : elements) {
    path += '/';
    path += element;
  }
  return path.empty() ? std::string("/") : path;
}

std::optional<std::string> cloudTarget(std::string_view cloudOrigin, std::string_view target) {
  if (!target.starts_with('/')) return std::nullopt;
  std::size_t queryStart = std::min(target.find('?'), target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    auto byte = static_cast<unsigned char>(target[i]);
    if (byte <= 0x20 || byte == 0x7f) return std::nullopt;
    bool escapeInPath = byte == '%' && i < queryStart;
    if (escapeInPath &&
        (i + 2 >= queryStart || !std::isxdigit(static_cast<unsigned char>(target[i + 1])) ||
         !std::isxdigit(static_cast<unsigned char>(target[i + 2])))) {
      return std::nullopt;
    }
  }
  return std::string(cloudOrigin) + std::string(kCloudBasePath) + escapeUnsafeBytes(target);
}

std::optional<std::string> resolveLocation(std::string_view base, std::string_view location) {
  // Has to outlive ref, whose parts point into it.
  std::string escaped = escapeUnsafeBytes(trimOws(location));
  UrlParts ref = splitUrl(escaped);
  UrlParts from = splitUrl(base);
  std::string scheme(ref.scheme.empty() ? from.scheme : ref.scheme);
  std::string_view authority;
  std::string path;
  std::optional<std::string_view> query = ref.query;
  if (!ref.scheme.empty() || ref.authority) {
    authority = ref.authority.value_or("");
    path = removeDotSegments(ref.path);
  } else {
    authority = from.authority.value_or("");
    if (ref.path.empty()) {
      path = from.path;
      if (!query) query = from.query;
    } else if (ref.path.starts_with('/')) {
      path = removeDotSegments(ref.path);
    } else if (from.authority && from.path.empty()) {
      path = removeDotSegments(std::string("/").append(ref.path));
    } else {
      // Keeps the base path up to its last slash: base "/a/b" with location "c" gives "/a/c", with
      // "../c" it gives "/c".
      std::string merged(from.path.substr(0, from.path.rfind('/') + 1));
      path = removeDotSegments(merged + std::string(ref.path));
    }
  }
  if ((!equalsNoCase(scheme, "https") && !equalsNoCase(scheme, "http")) || authority.empty()) {
    return std::nullopt;
  }
  std::string url = scheme + "://" + std::string(authority) + path;
  // Tests for presence, not length, so an empty query keeps its question mark.
  if (query) url.append("?").append(*query);
  return url;
}

}  // namespace tarven
