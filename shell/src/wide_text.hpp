// UTF-8 text in the wide form the Windows API takes. Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tarven {

inline std::wstring widenUtf8(std::string_view text) {
  if (text.empty()) return {};
  int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace tarven
