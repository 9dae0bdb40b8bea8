// Fixed values of the desktop shell: port, limits, paths and texts.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace tarven {

inline constexpr std::string_view kListenHost = "127.0.0.1";
inline constexpr unsigned short kListenPort = 44127;

namespace detail {

// A text put together at compile time, so that the addresses below follow host and port.
struct FixedText {
  std::array<char, 64> chars{};
  std::size_t length = 0;

  constexpr FixedText& operator+=(std::string_view piece) {
    for (char c : piece) chars[length++] = c;
    return *this;
  }
  constexpr FixedText& operator+=(unsigned number) {
    std::array<char, 10> digits{};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0);
    while (count > 0) chars[length++] = digits[--count];
    return *this;
  }
  constexpr std::string_view view() const { return {chars.data(), length}; }
};

inline constexpr FixedText kListenAddress = [] {
  FixedText text;
  text += kListenHost;
  text += ":";
  text += unsigned{kListenPort};
  return text;
}();
inline constexpr FixedText kLocalOrigin = [] {
  FixedText text;
  text += "http://";
  text += kListenAddress.view();
  return text;
}();
inline constexpr FixedText kAppUrl = [] {
  FixedText text = kLocalOrigin;
  text += "/?native=windows";
  return text;
}();

}  // namespace detail

// "host:port" as in a Host header and in listen errors.
inline constexpr std::string_view kListenAddress = detail::kListenAddress.view();
inline constexpr std::string_view kLocalOrigin = detail::kLocalOrigin.view();
inline constexpr std::string_view kAppUrl = detail::kAppUrl.view();

// The cloud the page's calls go to; TARVEN_CLOUD_ORIGIN replaces it for development and tests.
inline constexpr std::string_view kDefaultCloudOrigin = "https://cloud.tarven.sk";
inline constexpr std::string_view kCloudBasePath = "/vevorad";
inline constexpr std::string_view kUserAgentSuffix = " TARVEN-Windows/1.0";

inline constexpr auto kHeaderReadLimit = std::chrono::seconds{20};
inline constexpr auto kIdleLimit = std::chrono::seconds{90};
inline constexpr auto kProbeConnectLimit = std::chrono::milliseconds{500};
inline constexpr auto kProbeExchangeLimit = std::chrono::milliseconds{1500};
inline constexpr auto kWindowOpenDelay = std::chrono::milliseconds{150};
inline constexpr auto kFallbackWindowWait = std::chrono::seconds{600};
// A browser (or xdg-open) that ends with a failure status within this time never showed the page.
inline constexpr auto kFailedStartLimit = std::chrono::seconds{10};
inline constexpr auto kCloudExchangeLimit = std::chrono::seconds{90};
inline constexpr int kMaxRedirects = 10;
// Header blocks beyond this are refused with 431.
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

inline constexpr std::string_view kFatalCaption = "TARVEN sa nepodarilo spustiť";
inline constexpr std::string_view kPortTakenMessage = "Lokálny port aplikácie je obsadený: ";
inline constexpr std::string_view kWindowFailedMessage = "Okno aplikácie sa nepodarilo otvoriť.";
inline constexpr std::string_view kBadRequestText = "Neplatná požiadavka.\n";
inline constexpr std::string_view kRequestNotBuiltText = "Požiadavku sa nepodarilo pripraviť.\n";
inline constexpr std::string_view kNotFoundText = "404 page not found\n";
// Refusals of a request the server cannot even read; the connection closes after them.
inline constexpr std::string_view kMalformedRequestText = "400 Bad Request";
inline constexpr std::string_view kHeadersTooLargeText = "431 Request Header Fields Too Large";
inline constexpr std::string_view kOfflineBody =
    R"({"error":"TARVEN Cloud nie je dostupný. Offline údaje zostali uložené v zariadení."})";
inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";
inline constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";

}  // namespace tarven
