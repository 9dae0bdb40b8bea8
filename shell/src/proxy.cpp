#include "proxy.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <chrono>
#include <exception>
#include <vector>

#include "constants.hpp"
#include "text.hpp"
#include "url.hpp"

namespace tarven {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// How often a waiting exchange looks whether the page is still connected.
constexpr auto kPageCheckInterval = std::chrono::milliseconds{100};

// Transfer-Encoding frames the page's body to the shell; the shell frames its own to the cloud.
constexpr std::array<std::string_view, 7> kNeverForwarded{
    "host",       "origin",          "referer",          "content-length",
    "connection", "accept-encoding", "transfer-encoding"};
constexpr std::string_view kNeverForwardedPrefix = "sec-fetch-";
constexpr std::array<std::string_view, 5> kNeverRelayed{"content-length", "content-encoding",
                                                        "transfer-encoding", "connection",
                                                        "access-control-allow-origin"};
// Dropped when a redirect turns the request into a GET without a body.
constexpr std::array<std::string_view, 4> kBodyHeaders{"content-type", "content-encoding",
                                                       "content-language", "content-location"};
// Go along a redirect only to the same host or one of its subdomains, never down to plain http.
constexpr std::array<std::string_view, 2> kCredentialHeaders{"authorization", "cookie"};

beast::string_view beastView(std::string_view text) {
  return {text.data(), text.size()};
}

template <std::size_t N>
bool namedIn(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(),
                     [name](std::string_view listed) { return equalsNoCase(name, listed); });
}

template <std::size_t N>
void eraseHeaders(HeaderList& headers, const std::array<std::string_view, N>& names) {
  std::erase_if(headers, [&names](const auto& header) { return namedIn(header.first, names); });
}

void replaceHeader(HeaderList& headers, std::string_view name, std::string value) {
  std::erase_if(headers, [name](const auto& header) { return equalsNoCase(header.first, name); });
  headers.emplace_back(name, std::move(value));
}

bool isTokenChar(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Upper case at the start and after each "-", lower case elsewhere; a name that is no valid
// token stays as it is.
std::string canonicalName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    auto byte = static_cast<unsigned char>(c);
    if (!isTokenChar(byte)) return std::string(name);
    c = static_cast<char>(upper ? std::toupper(byte) : std::tolower(byte));
    upper = c == '-';
  }
  return out;
}

bool keepsCredentials(std::string_view from, std::string_view to) {
  if (equalsNoCase(splitUrl(from).scheme, "https") && !equalsNoCase(splitUrl(to).scheme, "https")) {
    return false;
  }
  std::string origin = hostOf(from);
  std::string target = hostOf(to);
  return target == origin || (target.size() > origin.size() && target.ends_with("." + origin));
}

HeaderList outgoingHeaders(const http::fields& page, std::string_view cloudOrigin) {
  HeaderList headers;
  copyRequestHeaders(headers, page);
  auto agent = page[http::field::user_agent];
  replaceHeader(headers, "User-Agent",
                std::string(agent.data(), agent.size()) + std::string(kUserAgentSuffix));
  replaceHeader(headers, "Origin", std::string(cloudOrigin));
  replaceHeader(headers, "Referer", std::string(cloudOrigin) + std::string(kCloudBasePath) + "/");
  return headers;
}

// The page's request body, read as the cloud connection takes it.
class PageBody final : public BodySource {
 public:
  PageBody(Connection& page, RequestParser& request) : page_(page), request_(request) {}

  std::optional<std::size_t> read(std::span<char> buffer) override {
    auto& body = request_.get().body();
    while (!request_.is_done()) {
      body.data = buffer.data();
      body.size = buffer.size();
      error_code ec;
      http::read_some(page_.stream, page_.buffer, request_, ec);
      if (ec && ec != http::error::need_buffer) return std::nullopt;
      if (std::size_t filled = buffer.size() - body.size; filled > 0) return filled;
    }
    return 0;
  }

 private:
  Connection& page_;
  RequestParser& request_;
};

// The answer as the page gets it: the cloud's head under the relay rules, then the body as it
// comes, chunked.
class PageWriter {
 public:
  PageWriter(Connection& page, const RequestParser& request)
      : page_(page),
        version_(request.get().version()),
        keepAlive_(request.get().keep_alive()),
        headOnly_(request.get().method() == http::verb::head) {}

  bool started() const { return serializer_.has_value(); }

  bool writeHead(int status, std::string_view reason, const HeaderList& cloudHeaders) {
    response_.version(version_);
    response_.result(static_cast<unsigned>(status));
    if (http::int_to_status(static_cast<unsigned>(status)) == http::status::unknown) {
      response_.reason(reason.empty() ? "Unknown" : beastView(reason));
    }
    for (const auto& [name, value] : cloudHeaders) {
      if (namedIn(name, kNeverRelayed)) continue;
      std::string relayed = equalsNoCase(name, "set-cookie") ? rewriteCookie(value) : value;
      response_.insert(canonicalName(name), relayed);
    }
    response_.set(http::field::cache_control, "no-store");
    response_.keep_alive(keepAlive_);
    bool bodiless = headOnly_ || status < 200 || status == 204 || status == 304;
    if (!bodiless && version_ >= 11) {
      response_.chunked(true);
    } else if (!bodiless) {
      response_.keep_alive(false);  // HTTP/1.0: the end of the body is the end of the connection
    }
    response_.body().data = nullptr;
    response_.body().more = !bodiless;
    serializer_.emplace(response_);
    error_code ec;
    http::write_header(page_.stream, *serializer_, ec);
    return !ec;
  }

  bool writeBody(std::string_view piece) {
    if (piece.empty()) return true;
    response_.body().data = const_cast<char*>(piece.data());
    response_.body().size = piece.size();
    response_.body().more = true;
    return send();
  }

  bool finish() {
    response_.body().data = nullptr;
    response_.body().size = 0;
    response_.body().more = false;
    return send();
  }

  // Checked at most every kPageCheckInterval: a peek that finds the page's end of stream.
  bool pageConnected() {
    if (page_.gone()) return false;
    auto now = Clock::now();
    if (now < nextCheck_) return true;
    nextCheck_ = now + kPageCheckInterval;
    auto& socket = page_.stream.socket();
    error_code ec;
    socket.non_blocking(true, ec);
    if (ec) return true;
    char probe = 0;
    std::size_t peeked = socket.receive(asio::buffer(&probe, 1), tcp::socket::message_peek, ec);
    error_code ignored;
    socket.non_blocking(false, ignored);
    return ec == asio::error::would_block || (!ec && peeked > 0);
  }

 private:
  bool send() {
    error_code ec;
    http::write(page_.stream, *serializer_, ec);
    return !ec || ec == http::error::need_buffer;
  }

  Connection& page_;
  unsigned version_;
  bool keepAlive_;
  bool headOnly_;
  http::response<http::buffer_body> response_;
  std::optional<http::response_serializer<http::buffer_body>> serializer_;
  Clock::time_point nextCheck_ = Clock::now() + kPageCheckInterval;
};

// One answer of the cloud: relayed to the page, or a redirect for the loop to follow.
class HopSink final : public AnswerSink {
 public:
  HopSink(PageWriter& writer, const CloudRequest& request, const std::string& firstUrl,
          int followed)
      : writer_(writer), request_(request), firstUrl_(firstUrl), followed_(followed) {}

  BodyUse head(int status, std::string_view reason, const HeaderList& headers) override {
    RedirectStep step = redirectStep(request_.method, status, request_.body != nullptr);
    auto location = firstHeader(headers, "Location");
    if (step == RedirectStep::Relay || !location) {
      return writer_.writeHead(status, reason, headers) ? BodyUse::Relay : BodyUse::Abandon;
    }
    auto target = resolveLocation(request_.url, *location);
    if (followed_ < kMaxRedirects && target) next_ = nextRequest(step, std::move(*target));
    return BodyUse::Discard;
  }

  bool body(std::string_view piece) override { return writer_.writeBody(piece); }
  bool wanted() override { return writer_.pageConnected(); }

  // The request to send next, when this answer was a redirect that may be followed.
  std::optional<CloudRequest>& next() { return next_; }

 private:
  CloudRequest nextRequest(RedirectStep step, std::string url) const {
    CloudRequest next{request_.method, std::move(url), request_.headers, nullptr,
                      request_.deadline};
    if (step == RedirectStep::FollowAsGet) {
      next.method = "GET";
      eraseHeaders(next.headers, kBodyHeaders);
    }
    if (!keepsCredentials(firstUrl_, next.url)) eraseHeaders(next.headers, kCredentialHeaders);
    return next;
  }

  PageWriter& writer_;
  const CloudRequest& request_;
  const std::string& firstUrl_;
  int followed_;
  std::optional<CloudRequest> next_;
};

// A complete answer of the shell's own; then whatever body the page still sends is read away so
// that the connection can serve the next request.
bool answerPage(Connection& page, RequestParser& request, const Answer& answer) {
  const auto& head = request.get();
  return !writeAnswer(page, answer, head.version(), head.keep_alive(),
                      head.method() == http::verb::head) &&
         !discardBody(page, request);
}

bool answerOffline(Connection& page, RequestParser& request) {
  Answer offline;
  offline.status = http::status::service_unavailable;
  offline.headers = {{"Content-Type", std::string(kJsonType)}};
  offline.body = kOfflineBody;
  return answerPage(page, request, offline);
}

// Runs the exchange and its redirects; true when the page got a complete answer.
bool forward(Connection& page, RequestParser& request, std::string_view cloudOrigin) {
  const auto& head = request.get();
  auto url = cloudTarget(cloudOrigin, std::string_view(head.target().data(), head.target().size()));
  if (!url)
    return answerPage(page, request, plainTextAnswer(http::status::bad_request, kBadRequestText));

  PageBody pageBody(page, request);
  PageWriter writer(page, request);
  const std::string firstUrl = *url;
  CloudRequest outgoing{std::string(head.method_string()), *url, outgoingHeaders(head, cloudOrigin),
                        request.is_done() ? nullptr : &pageBody,
                        Clock::now() + kCloudExchangeLimit};
  for (int followed = 0;; ++followed) {
    HopSink hop(writer, outgoing, firstUrl, followed);
    ExchangeResult result = exchangeWithCloud(outgoing, hop);
    if (writer.started()) {
      return result == ExchangeResult::Complete && writer.finish() && !discardBody(page, request);
    }
    if (result == ExchangeResult::Complete && hop.next()) {
      outgoing = std::move(*hop.next());
      continue;
    }
    if (result == ExchangeResult::Abandoned) return false;
    if (result == ExchangeResult::NotPrepared && followed == 0) {
      return answerPage(page, request,
                        plainTextAnswer(http::status::bad_request, kRequestNotBuiltText));
    }
    return answerOffline(page, request);
  }
}

}  // namespace

void copyRequestHeaders(HeaderList& outgoing, const http::fields& page) {
  for (const auto& field : page) {
    std::string_view name(field.name_string().data(), field.name_string().size());
    if (namedIn(name, kNeverForwarded) || startsWithNoCase(name, kNeverForwardedPrefix)) continue;
    outgoing.emplace_back(canonicalName(name), std::string(field.value()));
  }
}

std::string rewriteCookie(std::string_view setCookie) {
  std::vector<std::string_view> kept;
  for (std::size_t start = 0;;) {
    std::size_t end = setCookie.find(';', start);
    std::string_view piece = trimOws(setCookie.substr(start, end - start));
    if (!startsWithNoCase(piece, "domain=") && !equalsNoCase(piece, "secure") &&
        !startsWithNoCase(piece, "samesite=")) {
      kept.push_back(piece);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  kept.push_back("SameSite=Lax");
  std::string out(kept.front());
  for (std::size_t i = 1; i < kept.size(); ++i) {
    out += "; ";
    out += kept[i];
  }
  return out;
}

RedirectStep redirectStep(std::string_view method, int status, bool sentBody) {
  switch (status) {
    case 303:
      if (method != "HEAD") return RedirectStep::FollowAsGet;
      break;
    case 301:
    case 302:
      if (method == "POST") return RedirectStep::FollowAsGet;
      break;
    case 307:
    case 308:
      break;
    default:
      return RedirectStep::Relay;
  }
  // The method stays, and with it the body; one that was streamed away cannot be sent again.
  return sentBody ? RedirectStep::Relay : RedirectStep::FollowSame;
}

void proxyRemote(Connection& page, RequestParser& request, std::string_view cloudOrigin) {
  error_code ignored;
  // Head and body pieces go out as they come; no waiting to coalesce them.
  page.stream.socket().set_option(tcp::no_delay(true), ignored);
  bool answered = false;
  try {
    answered = forward(page, request, cloudOrigin);
  } catch (const std::exception&) {
    answered = false;
  }
  // Half an answer must not look whole: cut the connection instead.
  if (!answered) page.stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace tarven
