// The embedded tree of files: read-only bytes addressed by relative, slash-separated paths.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarven {

class AssetTree {
 public:
  AssetTree() = default;
  explicit AssetTree(std::map<std::string, std::string_view, std::less<>> files)
      : files_(std::move(files)) {}

  // The file at `path`, or nothing for a missing file or a folder.
  std::optional<std::string_view> find(std::string_view path) const {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

  // The files under `folder`, addressed without the folder's prefix; empty when there are none.
  AssetTree subtree(std::string_view folder) const {
    std::string prefix = std::string(folder) + "/";
    std::map<std::string, std::string_view, std::less<>> inner;
    for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix);
         ++it) {
      inner.emplace(it->first.substr(prefix.size()), it->second);
    }
    return AssetTree(std::move(inner));
  }

  bool empty() const { return files_.empty(); }
  const auto& files() const { return files_; }

 private:
  std::map<std::string, std::string_view, std::less<>> files_;
};

// The tree compiled into the executable (generated at build time from the repository's web/).
const AssetTree& embeddedTree();

}  // namespace tarven
