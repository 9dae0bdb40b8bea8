// The routing decision for one request on the local origin: pure, from the target and the tree.
#pragma once

#include <boost/beast/http/status.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets.hpp"

namespace tarven {

bool shouldProxy(std::string_view normalizedPath);
bool isTextAsset(std::string_view lowerExtension);
// The lower-cased part from the last "." on, empty when a "/" or "\" follows it.
std::string extensionOf(std::string_view name);
std::string contentTypeFor(std::string_view lowerExtension);
// Replaces the cloud base URL with the local origin, byte-wise, as served text files need.
std::string rewriteCloudUrls(std::string_view bytes, std::string_view cloudBaseUrl);

// The served files with the cloud base URL already rewritten in text files. The raw tree and the
// cloud origin never change while serving, so the rewrite is done once instead of per request.
class ServedTree {
 public:
  ServedTree(const AssetTree& raw, std::string_view cloudOrigin);
  std::optional<std::string_view> find(std::string_view name) const;

 private:
  const AssetTree& raw_;
  std::vector<std::pair<std::string, std::string>> rewritten_;  // sorted by name
};

struct Answer {
  bool proxy = false;  // a cloud call: hand the request to the proxy
  boost::beast::http::status status = boost::beast::http::status::ok;
  std::vector<std::pair<std::string_view, std::string>> headers;
  std::string_view body;  // points into the tree or into ownedBody
  std::string ownedBody;
};

// A short plain-text answer of the shell's own, such as a refusal.
Answer plainTextAnswer(boost::beast::http::status status, std::string_view text);

Answer route(std::string_view target, const ServedTree& tree, std::string_view cloudOrigin);

}  // namespace tarven
