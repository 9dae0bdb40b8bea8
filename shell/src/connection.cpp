#include "connection.hpp"

#include <array>
#include <boost/beast/core/span.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>

#include "constants.hpp"

namespace tarven {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using error_code = boost::system::error_code;

constexpr std::size_t kReadChunk = 16 * 1024;

// Runs one asynchronous step on the connection's own context under a time limit: the only way to
// give a Beast read a deadline. On expiry the stream is closed and the step fails with timeout.
template <class Start>
error_code runTimed(Connection& connection, std::chrono::steady_clock::duration limit,
                    Start start) {
  error_code result = asio::error::would_block;
  connection.stream.expires_after(limit);
  start([&result](error_code ec, std::size_t) { result = ec; });
  connection.context.restart();
  connection.context.run();
  connection.stream.expires_never();
  return result;
}

}  // namespace

error_code readHeader(Connection& connection, RequestParser& parser, bool keptAlive) {
  if (keptAlive && connection.buffer.size() == 0) {
    // Between requests the client may stay silent for the idle limit; the header limit starts
    // with its first byte.
    std::size_t received = 0;
    auto ec = runTimed(connection, kIdleLimit, [&](auto done) {
      connection.stream.async_read_some(connection.buffer.prepare(kReadChunk),
                                        [&received, done](error_code e, std::size_t n) {
                                          received = n;
                                          done(e, n);
                                        });
    });
    connection.buffer.commit(received);
    if (ec) return ec;
  }
  auto ec = runTimed(connection, kHeaderReadLimit, [&](auto done) {
    http::async_read_header(connection.stream, connection.buffer, parser, done);
  });
  // The body has no buffer yet: with the header complete that is the expected stop.
  return ec == http::error::need_buffer ? error_code{} : ec;
}

error_code discardBody(Connection& connection, RequestParser& parser) {
  std::array<char, kReadChunk> scratch{};
  error_code ec;
  while (!parser.is_done()) {
    parser.get().body().data = scratch.data();
    parser.get().body().size = scratch.size();
    http::read(connection.stream, connection.buffer, parser, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return ec;
  }
  return ec;
}

error_code writeAnswer(Connection& connection, const Answer& answer, unsigned version,
                       bool keepAlive, bool headOnly) {
  http::response<http::span_body<const char>> response{answer.status, version};
  for (const auto& [name, value] : answer.headers) {
    response.set(beast::string_view(name.data(), name.size()), value);
  }
  response.body() = beast::span<const char>(answer.body.data(), answer.body.size());
  response.keep_alive(keepAlive);
  response.prepare_payload();
  error_code ec;
  if (headOnly) {
    http::response_serializer<http::span_body<const char>> serializer{response};
    http::write_header(connection.stream, serializer, ec);
  } else {
    http::write(connection.stream, response, ec);
  }
  return ec;
}

}  // namespace tarven
