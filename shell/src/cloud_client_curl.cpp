// libcurl backend of the cloud exchange.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "cloud_client.hpp"
#include "environment.hpp"
#include "text.hpp"

namespace tarven {
namespace {

constexpr const char* kAcceptedEncodings = "gzip";
// A URL with another scheme fails with CURLE_UNSUPPORTED_PROTOCOL, which run() reports as
// NotPrepared.
constexpr const char* kAllowedProtocols = "http,https";
// Idle connections kept in the shared pool; curl's default of 5 would close some after every
// burst of concurrent calls and make the next ones connect afresh.
constexpr long kPooledConnections = 32;

// libcurl's global state and the share handle through which all exchanges reuse connections,
// name lookups and TLS sessions. It lives as long as the process: handler threads that are still
// finishing at exit may hold it.
class CurlShare {
 public:
  CurlShare() {
    // Global setup has to come before any other libcurl call. The lock callbacks are then
    // installed before any data is shared, since easy handles on several threads go through this
    // share at once.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    handle_ = curl_share_init();
    curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
    for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
      curl_share_setopt(handle_, CURLSHOPT_SHARE, data);
    }
  }
  // libcurl keeps `this` as the callbacks' user data, so the object must stay at one address.
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;

  CURLSH* handle() const { return handle_; }

 private:
  // The access kind is ignored: shared reads take the mutex exclusively too. Each kind of data has
  // its own mutex, so a name lookup does not wait for the connection pool.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlShare*>(self)->mutexes_.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlShare*>(self)->mutexes_.at(data).unlock();
  }

  CURLSH* handle_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

CurlShare& curlShare() {
  // Initialization of a local static is thread-safe, so the first exchanges may race to get here.
  // The object is never deleted.
  static CurlShare* share = new CurlShare();
  return *share;
}

struct EasyCleanup {
  // Connections belong to the share and not to the easy handle, so they outlast this cleanup and
  // serve later exchanges.
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderLines = std::unique_ptr<curl_slist, ListCleanup>;

// The request's headers as curl lines. An empty value needs curl's "Name;" form, and an empty
// "Name:" keeps curl from adding a header of its own that the page did not send.
HeaderLines headerLines(const HeaderList& headers) {
  HeaderLines lines;
  auto append = [&lines](const std::string& line) {
    // Appending to a non-empty list returns the same head, so the old pointer is released before
    // the reset; otherwise the reset would free the list just grown. On failure the old list stays
    // owned and is freed as usual.
    if (curl_slist* grown = curl_slist_append(lines.get(), line.c_str())) {
      (void)lines.release();
      lines.reset(grown);
      return true;
    }
    return false;
  };
  for (const auto& [name, value] : headers) {
    // A header X-A with value 1 becomes "X-A: 1", and with an empty value "X-A;".
    if (!append(value.empty() ? name + ";" : name + ": " + value)) return nullptr;
  }
  // Each of these names is either among the headers or appended here, so a successful list is
  // never empty and run() can take null as failure.
  for (const char* suppressed : {"Accept", "Content-Type", "Expect"}) {
    if (!firstHeader(headers, suppressed) && !append(std::string(suppressed) + ":")) return nullptr;
  }
  return lines;
}

// State of a single exchange, gathered by the callbacks while curl_easy_perform runs and then read
// by run() to choose the result. Nothing resets it, so an object serves one run.
class Exchange {
 public:
  Exchange(const CloudRequest& request, AnswerSink& sink) : request_(request), sink_(sink) {}

  ExchangeResult run() {
    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    HeaderLines lines = headerLines(request_.headers);
    // The cast drops fractions: 0.9 ms left counts as 0 and ends here. A zero must not reach
    // CURLOPT_TIMEOUT_MS, where it would mean no limit.
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        request_.deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return ExchangeResult::NoAnswer;
    if (!easy || !lines || !configure(easy.get(), lines.get(), remaining.count())) {
      return ExchangeResult::NotPrepared;
    }
    CURLcode code = curl_easy_perform(easy.get());
    // Checked before the code, because a callback that stops the transfer also surfaces as a curl
    // error and would otherwise pass for BodyCut or NoAnswer.
    if (gaveUp_) return ExchangeResult::Abandoned;
    if (code == CURLE_OK) return headDone_ ? ExchangeResult::Complete : ExchangeResult::NoAnswer;
    // The URL is parsed only during the transfer, so a bad one shows up here and not in
    // configure().
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
      return ExchangeResult::NotPrepared;
    }
    return headDone_ ? ExchangeResult::BodyCut : ExchangeResult::NoAnswer;
  }

 private:
  bool configure(CURL* easy, curl_slist* lines, long timeoutMs) {
    CURLcode result = CURLE_OK;
    // After the first failure the remaining options are skipped and that error is kept. The
    // value's type passes unchanged into a variadic C function, hence the 1L and curl_off_t
    // arguments.
    auto set = [&](CURLoption option, auto value) {
      if (result == CURLE_OK) result = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_SHARE, curlShare().handle());
    set(CURLOPT_MAXCONNECTS, kPooledConnections);
    set(CURLOPT_URL, request_.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_PATH_AS_IS, 1L);  // the target as received, dot segments included
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_ACCEPT_ENCODING, kAcceptedEncodings);
    set(CURLOPT_TIMEOUT_MS, timeoutMs);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HTTPHEADER, lines);
    // libcurl copies string options, so `bundle` may end with this block. The header list is not
    // copied and has to live until the transfer is over.
    if (std::string bundle = processEnv("SSL_CERT_FILE"); !bundle.empty()) {
      set(CURLOPT_CAINFO, bundle.c_str());
    }
    set(CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_NOPROGRESS, 0L);

    // CURLOPT_UPLOAD alone would send PUT and CURLOPT_POSTFIELDS POST, so CURLOPT_CUSTOMREQUEST
    // restores the real verb. HEAD needs CURLOPT_NOBODY, or curl would wait for a body. GET
    // without a body is curl's default.
    const std::string& method = request_.method;
    if (request_.body) {
      // Streamed without a declared length: chunked on HTTP/1.1.
      set(CURLOPT_UPLOAD, 1L);
      set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
      set(CURLOPT_READFUNCTION, &Exchange::onRead);
      set(CURLOPT_READDATA, this);
      set(CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || method == "PUT" || method == "PATCH") {
      // An empty body is still announced, as servers expect for these methods.
      set(CURLOPT_POSTFIELDS, "");
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      set(CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    return result == CURLE_OK;
  }

  // Takes one header line per call. A status line starts a new head, and the empty line ends it.
  void headerLine(std::string_view line) {
    if (headDone_) return;  // trailers
    // Clearing here drops what an interim answer brought: after a 103 and then a 200, the sink
    // sees only the headers of the 200.
    if (line.starts_with("HTTP/")) {
      status_ = 0;
      reason_.clear();
      headers_.clear();
      std::size_t space = line.find(' ');
      if (space == std::string_view::npos) return;
      std::string_view rest = line.substr(space + 1);
      // For "HTTP/1.1 404 Not Found" the rest is "404 Not Found": three digits give 404, and the
      // reason starts at index 4. An unreadable status stays 0 and never reaches the sink.
      std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), status_);
      reason_ = rest.size() > 4 ? std::string(trimOws(rest.substr(4))) : std::string();
      return;
    }
    if (trimOws(line).empty()) {
      if (status_ >= 200) {  // interim 1xx answers are followed by the real one
        headDone_ = true;
        use_ = sink_.head(status_, reason_, headers_);
      }
      return;
    }
    // A folded line continues the previous value: "X-A: one" followed by " two" gives "one two".
    if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
      headers_.back().second += ' ';
      headers_.back().second += trimOws(line);
      return;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    headers_.emplace_back(std::string(line.substr(0, colon)),
                          std::string(trimOws(line.substr(colon + 1))));
  }

  // The callbacks run inside libcurl's C code: nothing may be thrown through it.
  template <class Step>
  static auto guarded(void* self, Step step, decltype(step(std::declval<Exchange&>())) failed) {
    // `self` is the Exchange that configure() registered as callback data. An exception becomes
    // the callback's own failure value, and gaveUp_ makes run() return Abandoned.
    auto& exchange = *static_cast<Exchange*>(self);
    try {
      return step(exchange);
    } catch (const std::exception&) {
      exchange.gaveUp_ = true;
      return failed;
    }
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    return guarded(
        self,
        [&](Exchange& exchange) -> std::size_t {
          exchange.headerLine(std::string_view(data, size * count));
          // use_ stays Relay until the sink has seen the head, so this can stop the transfer only
          // from then on. Returning a count other than the one received makes curl fail.
          if (exchange.use_ != BodyUse::Abandon) return size * count;
          exchange.gaveUp_ = true;
          return 0;
        },
        0);
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    return guarded(
        self,
        [&](Exchange& exchange) -> std::size_t {
          std::size_t length = size * count;
          // Discarded bytes are reported as taken, so the answer is read to its end and the
          // exchange can still be Complete.
          if (exchange.use_ == BodyUse::Discard) return length;
          if (exchange.sink_.body(std::string_view(data, length))) return length;
          exchange.gaveUp_ = true;
          return 0;
        },
        0);
  }

  static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* self) {
    return guarded(
        self,
        [&](Exchange& exchange) -> std::size_t {
          auto read = exchange.request_.body->read(std::span<char>(buffer, size * count));
          // A count of 0 passes through as the end of the upload, while a source that can no
          // longer be read aborts it.
          if (read) return *read;
          exchange.gaveUp_ = true;
          return CURL_READFUNC_ABORT;
        },
        CURL_READFUNC_ABORT);
  }

  // Also called while no data moves, which lets the sink end a silent wait. A nonzero result
  // aborts the transfer.
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return guarded(
        self,
        [](Exchange& exchange) {
          if (exchange.sink_.wanted()) return 0;
          exchange.gaveUp_ = true;
          return 1;
        },
        1);
  }

  // Both are borrowed from the caller and must outlive run().
  const CloudRequest& request_;
  AnswerSink& sink_;
  int status_ = 0;
  std::string reason_;
  HeaderList headers_;
  bool headDone_ = false;
  BodyUse use_ = BodyUse::Relay;
  bool gaveUp_ = false;
};

}  // namespace

ExchangeResult exchangeWithCloud(const CloudRequest& request, AnswerSink& sink) {
  // Each call has its own Exchange and easy handle, so concurrent calls meet only in the locked
  // share.
  return Exchange(request, sink).run();
}

}  // namespace tarven
