// The process environment, read through a lookup that tests can replace.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace tarven {

// Reads an environment variable; an unset one reads as empty.
using EnvLookup = std::function<std::string(std::string_view)>;

inline std::string processEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

}  // namespace tarven
