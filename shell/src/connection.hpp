// One accepted connection of the local server and the shell's own I/O on it, shared by the
// server loop and the proxy.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "route.hpp"

namespace tarven {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// One accepted connection as a handler sees it. Its io_context serves only the time-limited
// reads; everything else on the stream is a plain blocking call.
struct Connection {
  Connection(boost::asio::io_context& context, boost::asio::ip::tcp::socket socket)
      : context(context), stream(std::move(socket)) {}
  boost::asio::io_context& context;
  boost::beast::tcp_stream stream;
  boost::beast::flat_buffer buffer;
  std::atomic<bool> closing{false};
  bool gone() const { return closing.load(); }
};

// Reads the next request's header under the header limit; after an answer on a kept-alive
// connection, the wait for its first byte has the idle limit instead. On expiry the stream is
// closed and the read fails with timeout.
boost::system::error_code readHeader(Connection& connection, RequestParser& parser,
                                     bool keptAlive);

// Reads and drops a body nobody asked for, so the next request on the connection starts clean.
boost::system::error_code discardBody(Connection& connection, RequestParser& parser);

// Writes a complete answer of the shell's own; head-only leaves the body out but not its length.
boost::system::error_code writeAnswer(Connection& connection, const Answer& answer,
                                      unsigned version, bool keepAlive, bool headOnly);

}  // namespace tarven
