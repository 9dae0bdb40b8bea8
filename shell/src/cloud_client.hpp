// One HTTPS exchange with the cloud, streamed both ways. Each platform links one backend
// (libcurl or WinHTTP); redirects are not followed here but by the proxy's own loop.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text.hpp"

namespace tarven {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The outgoing body, pulled as the cloud connection can take it.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Fills the front of `buffer`: the number of bytes, 0 at the end of the body, nothing when the
  // body cannot be read any more.
  virtual std::optional<std::size_t> read(std::span<char> buffer) = 0;
};

enum class BodyUse { Relay, Discard, Abandon };

// Receives the answer. All calls come from the thread that runs the exchange.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  // The final answer's status and headers (interim 1xx answers are skipped); the headers keep
  // their order and repeated names.
  virtual BodyUse head(int status, std::string_view reason, const HeaderList& headers) = 0;
  // A piece of the decoded body; false abandons the exchange.
  virtual bool body(std::string_view piece) = 0;
  // Asked now and then while the exchange waits; false abandons it.
  virtual bool wanted() = 0;
};

struct CloudRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // sent as given; the client adds only Host, Accept-Encoding and framing
  BodySource* body = nullptr;                      // null: the request has no body
  std::chrono::steady_clock::time_point deadline;  // for connecting and the whole answer
};

enum class ExchangeResult {
  Complete,     // the whole answer went to the sink
  NotPrepared,  // the request could not be set up; nothing was sent
  NoAnswer,     // no answer head: name resolution, connection, TLS or the time limit
  BodyCut,      // the head went to the sink, the body ended early
  Abandoned,    // the body source or the sink gave up
};

// The value of the first header called `name`; nothing when there is none.
inline std::optional<std::string_view> firstHeader(const HeaderList& headers,
                                                   std::string_view name) {
  auto found = std::find_if(headers.begin(), headers.end(), [name](const auto& header) {
    return equalsNoCase(header.first, name);
  });
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

// Safe to call from many threads at once; connections to the cloud are pooled and reused.
// Gzip is negotiated and decoded, the environment's proxy settings apply, no cookies are kept.
ExchangeResult exchangeWithCloud(const CloudRequest& request, AnswerSink& sink);

}  // namespace tarven
