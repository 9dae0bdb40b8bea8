// Fixed values of the desktop shell: port, limits, paths and texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace tarven {

inline constexpr std::string_view kListenHost = "127.0.0.1";
inline constexpr unsigned short kListenPort = 44127;
inline constexpr std::string_view kLocalOrigin = "http://127.0.0.1:44127";
inline constexpr std::string_view kAppUrl = "http://127.0.0.1:44127/?native=windows";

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
inline constexpr std::string_view kOfflineBody =
    R"({"error":"TARVEN Cloud nie je dostupný. Offline údaje zostali uložené v zariadení."})";
inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";
inline constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";

}  // namespace tarven
