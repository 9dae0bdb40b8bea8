// WinHTTP backend of the cloud exchange. Synchronous calls on the handler's thread; whether the
// page is still there is asked between them, and by a watchdog while waiting for the cloud.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "cloud_client.hpp"
#include "text.hpp"
#include "wide_text.hpp"

namespace tarven {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 64 * 1024;
constexpr auto kWatchInterval = std::chrono::milliseconds{100};
// Room around a body piece for its chunk size line and the line end.
constexpr std::size_t kChunkFraming = 16;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Header bytes travel one for one between the narrow and the wide form.
std::wstring widenBytes(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  for (char c : bytes) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

std::string narrowBytes(std::wstring_view wide) {
  std::string bytes;
  bytes.reserve(wide.size());
  for (wchar_t c : wide) bytes += static_cast<char>(c & 0xff);
  return bytes;
}

// The process's one session: it pools the connections. It lives as long as the process, since
// handler threads still finishing at exit may use it.
HINTERNET openSession() {
  HINTERNET session = WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) {  // before Windows 8.1: the proxy configured for WinHTTP
    session = WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (!session) return nullptr;
  DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
  WinHttpSetOption(session, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof(decompression));
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof(redirects));
  return session;
}

HINTERNET session() {
  static HINTERNET handle = openSession();
  return handle;
}

// The first value of a name sets the header (replacing one WinHTTP would add itself); further
// values join it, as WinHTTP keeps one line per name.
bool addHeaders(HINTERNET request, const HeaderList& headers) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const auto& [name, value] = headers[i];
    bool repeated = false;
    for (std::size_t j = 0; j < i && !repeated; ++j) {
      repeated = equalsNoCase(headers[j].first, name);
    }
    DWORD mode = WINHTTP_ADDREQ_FLAG_ADD;
    if (repeated) {
      mode = equalsNoCase(name, "Cookie") ? WINHTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON
                                          : WINHTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA;
    } else if (!value.empty()) {
      mode |= WINHTTP_ADDREQ_FLAG_REPLACE;
    }
    std::wstring line = widenBytes(name + ": " + value);
    if (!WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()), mode)) {
      return false;
    }
  }
  return true;
}

class Exchange {
 public:
  Exchange(const CloudRequest& request, AnswerSink& sink) : request_(request), sink_(sink) {}

  ExchangeResult run() {
    if (!session()) return ExchangeResult::NotPrepared;
    std::wstring url = widenUtf8(request_.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return ExchangeResult::NotPrepared;
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                          std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    Handle connection(WinHttpConnect(session(), host.c_str(), parts.nPort, 0));
    if (!connection) return ExchangeResult::NotPrepared;
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= WINHTTP_FLAG_SECURE;
    std::wstring method = widenUtf8(request_.method);
    Handle request(WinHttpOpenRequest(connection.get(), method.c_str(), target.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request || !prepare(request.get())) return ExchangeResult::NotPrepared;

    bool sent = request_.body ? send(request.get())
                              : waitForCloud(request, [&] { return send(request.get()); });
    if (!sent ||
        !waitForCloud(request, [&] { return WinHttpReceiveResponse(request.get(), nullptr); })) {
      return gaveUp_ ? ExchangeResult::Abandoned : ExchangeResult::NoAnswer;
    }
    BodyUse use =
        sink_.head(statusOf(request.get()), reasonOf(request.get()), headersOf(request.get()));
    if (use == BodyUse::Abandon) return ExchangeResult::Abandoned;
    return receive(request.get(), use);
  }

 private:
  bool prepare(HINTERNET request) {
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features))) {
      return false;
    }
    int limit = remainingMs();
    if (limit <= 0 || !WinHttpSetTimeouts(request, limit, limit, limit, limit)) return false;
    HeaderList headers = request_.headers;
    if (request_.body) headers.emplace_back("Transfer-Encoding", "chunked");
    return addHeaders(request, headers);
  }

  // Runs a blocking call that waits for the cloud and not for the page. Meanwhile a second thread
  // asks the sink now and then, and closes the request, which ends the call, once the page is
  // gone. Nothing else touches the page during such a call, so the asking cannot race.
  template <class Call>
  bool waitForCloud(Handle& request, Call call) {
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    bool cancelled = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      while (!wake.wait_for(lock, kWatchInterval, [&] { return finished; })) {
        if (!sink_.wanted()) {
          cancelled = true;
          WinHttpCloseHandle(request.get());
          return;
        }
      }
    });
    bool done = call();
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    wake.notify_one();
    watchdog.join();
    if (!cancelled) return done;
    (void)request.release();  // already closed by the watchdog
    gaveUp_ = true;
    return false;
  }

  // Sends the head and, chunked, the body as the source yields it.
  bool send(HINTERNET request) {
    if (!request_.body) {
      return WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                0, 0, 0);
    }
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH, 0)) {
      return false;
    }
    std::array<char, kChunk + kChunkFraming> buffer{};
    for (;;) {
      auto read = request_.body->read(std::span<char>(buffer.data() + kChunkFraming - 2, kChunk));
      if (!read) {
        gaveUp_ = true;
        return false;
      }
      if (!writeChunk(request, buffer.data(), *read)) return false;
      if (*read == 0) return true;
    }
  }

  // `data` holds the piece at offset kChunkFraming - 2; the size line goes in front of it.
  bool writeChunk(HINTERNET request, char* data, std::size_t size) {
    std::array<char, kChunkFraming> sizeLine{};
    int lineLength = std::snprintf(sizeLine.data(), sizeLine.size(), "%zx\r\n", size);
    char* start = data + kChunkFraming - 2 - lineLength;
    std::copy_n(sizeLine.data(), lineLength, start);
    char* end = data + kChunkFraming - 2 + size;
    end[0] = '\r';
    end[1] = '\n';
    DWORD total = static_cast<DWORD>(end + 2 - start);
    DWORD written = 0;
    return WinHttpWriteData(request, start, total, &written) && written == total;
  }

  ExchangeResult receive(HINTERNET request, BodyUse use) {
    std::array<char, kChunk> buffer{};
    for (;;) {
      if (remainingMs() <= 0) return ExchangeResult::BodyCut;
      if (!sink_.wanted()) return ExchangeResult::Abandoned;
      DWORD read = 0;
      if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
        return ExchangeResult::BodyCut;
      }
      if (read == 0) return ExchangeResult::Complete;
      if (use == BodyUse::Relay && !sink_.body(std::string_view(buffer.data(), read))) {
        return ExchangeResult::Abandoned;
      }
    }
  }

  static int statusOf(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof(status);
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    return static_cast<int>(status);
  }

  static std::wstring queryText(HINTERNET request, DWORD query) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return {};
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return {};
    }
    text.resize(size / sizeof(wchar_t));
    return text;
  }

  static std::string reasonOf(HINTERNET request) {
    return narrowBytes(queryText(request, WINHTTP_QUERY_STATUS_TEXT));
  }

  // The raw header block, its status line left out, as name and value pairs in order.
  static HeaderList headersOf(HINTERNET request) {
    std::string block = narrowBytes(queryText(request, WINHTTP_QUERY_RAW_HEADERS_CRLF));
    HeaderList headers;
    std::string_view rest(block);
    for (bool statusLine = true; !rest.empty(); statusLine = false) {
      std::size_t end = rest.find("\r\n");
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
      std::size_t colon = line.find(':');
      if (statusLine || colon == std::string_view::npos) continue;
      headers.emplace_back(std::string(line.substr(0, colon)),
                           std::string(trimOws(line.substr(colon + 1))));
    }
    return headers;
  }

  int remainingMs() const {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(request_.deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
  }

  const CloudRequest& request_;
  AnswerSink& sink_;
  bool gaveUp_ = false;
};

}  // namespace

ExchangeResult exchangeWithCloud(const CloudRequest& request, AnswerSink& sink) {
  return Exchange(request, sink).run();
}

}  // namespace tarven
