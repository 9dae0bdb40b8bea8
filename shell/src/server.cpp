/*
 * Accepts local connections on one thread and serves each on a detached thread of its own, which
 * reads a header, asks route for the answer, and then either writes it or lets the proxy do so.
 * listen has to succeed before start. Each connection lives in a Handler in handlers_, which
 * mutex_ guards together with closed_. close sets the flag, shuts the sockets, ends the accept
 * loop and waits for the list to run empty.
 */
#include "server.hpp"

#include <array>
#include <boost/asio/detail/socket_option.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/beast/http/error.hpp>
#include <chrono>
#include <ctime>
#include <iostream>
#include <limits>

#include "constants.hpp"
#include "proxy.hpp"

namespace tarven {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

#ifdef _WIN32
// On Windows SO_REUSEADDR would let a second process take a port in use; claim it exclusively.
using AddressRule = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#else
// Lets a restart bind while old connections linger in TIME_WAIT; a live listener still blocks.
using AddressRule = asio::socket_base::reuse_address;
#endif

// The one log line of the shell: a failing accept loop.
void fail(const error_code& ec) {
  std::time_t now = std::time(nullptr);
  std::array<char, 32> stamp{};
  std::strftime(stamp.data(), stamp.size(), "%Y/%m/%d %H:%M:%S", std::localtime(&now));
  std::cerr << stamp.data() << " server: " << ec.message() << std::endl;
}

// A request the parser rejected, as opposed to a closed, reset or timed-out connection.
bool isMalformed(const error_code& ec) {
  // All errors of the HTTP parser share one category, and bad_target merely supplies it. The two
  // excluded codes belong to it as well, but they mean that the peer closed the connection.
  return ec && ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

void refuse(Connection& connection, http::status status, std::string_view text) {
  Answer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", std::string(kPlainTextType)}};
  answer.body = text;
  // No usable request exists to take these from: HTTP/1.1, no keep-alive, not a HEAD request.
  writeAnswer(connection, answer, 11, false, false);
}

}  // namespace

Server::Server(const ServedTree& tree, std::string cloudOrigin)
    : tree_(tree), cloudOrigin_(std::move(cloudOrigin)) {}

Server::~Server() {
  close();
}

error_code Server::listen() {
  tcp::endpoint endpoint(asio::ip::make_address(std::string(kListenHost)), kListenPort);
  error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  // The address rule must be set before bind to affect it. Each step runs only if the one before
  // succeeded, so ec keeps the first error.
  if (!ec) acceptor_.set_option(AddressRule(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code ignored;
    acceptor_.close(ignored);
  }
  return ec;
}

void Server::start() {
  // Queued before the thread starts, because run returns at once when the context has no work.
  acceptNext();
  servingThread_ = std::thread([this] { acceptContext_.run(); });
}

void Server::acceptNext() {
  Handler* handler = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // The handler exists before the accept because the new socket is bound to its context. A list
    // keeps its elements in place, so the pointer stays valid while others come and go.
    handler = &handlers_.emplace_back();
  }
  acceptor_.async_accept(handler->context, [this, handler](error_code ec, tcp::socket socket) {
    if (ec) {
      // An aborted operation means the acceptor was closed, so no new accept follows. A peer that
      // left early only costs this one accept; any other error is logged and ends accepting.
      release(*handler);
      if (ec == asio::error::operation_aborted) return;
      if (ec == asio::error::connection_aborted) return acceptNext();
      fail(ec);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      handler->connection = std::make_unique<Connection>(handler->context, std::move(socket));
      // close skips a handler that has no connection yet, so one accepted while it ran is marked
      // here, under the same lock.
      if (closed_) handler->connection->closing = true;
    }
    std::thread([this, handler] { serve(*handler); }).detach();
    acceptNext();
  });
}

void Server::serve(Handler& handler) {
  Connection& connection = *handler.connection;
  bool keptAlive = false;
  while (!connection.gone()) {
    RequestParser parser;
    parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    // Bodies of any length pass, so a large upload is not cut off by the parser's default limit.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    error_code ec = readHeader(connection, parser, keptAlive);
    // Tested before isMalformed, which would also accept this code and answer 400.
    if (ec == http::error::header_limit) {
      refuse(connection, http::status::request_header_fields_too_large, kHeadersTooLargeText);
      break;
    }
    if (isMalformed(ec)) {
      refuse(connection, http::status::bad_request, kMalformedRequestText);
      break;
    }
    if (ec) break;

    const auto& request = parser.get();
    std::string_view target(request.target().data(), request.target().size());
    Answer answer = route(target, tree_, cloudOrigin_);
    if (answer.proxy) {
      proxyRemote(connection, parser, cloudOrigin_);
      // The connection is reused only when the body has been read to its end; leftover bytes would
      // be parsed as the next request.
      if (!parser.is_done() || !parser.keep_alive()) break;
    } else {
      bool keepAlive = parser.keep_alive();
      if (discardBody(connection, parser)) break;
      if (writeAnswer(connection, answer, request.version(), keepAlive,
                      request.method() == http::verb::head)) {
        break;
      }
      if (!keepAlive) break;
    }
    keptAlive = true;
  }
  error_code ignored;
  connection.stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  // Destroys the handler and with it the connection, so nothing may use either afterwards.
  release(handler);
}

void Server::release(Handler& handler) {
  {
    std::lock_guard lock(mutex_);
    handlers_.remove_if([&handler](const Handler& h) { return &h == &handler; });
  }
  allFinished_.notify_all();
}

void Server::close() {
  {
    std::lock_guard lock(mutex_);
    // A second call returns at once, so the destructor may follow an explicit close.
    if (closed_) return;
    closed_ = true;
    for (auto& handler : handlers_) {
      if (!handler.connection) continue;
      handler.connection->closing = true;
      error_code ignored;
      handler.connection->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    }
  }
  // Posted so that the acceptor is closed on the thread that uses it. The lock is already
  // released, since the accept callback needs it before the join below can finish.
  asio::post(acceptContext_, [this] {
    error_code ignored;
    acceptor_.close(ignored);
  });
  if (servingThread_.joinable()) servingThread_.join();
  std::unique_lock lock(mutex_);
  // A proxied call notices the close within a second; never hang the exit on a stuck one.
  allFinished_.wait_for(lock, std::chrono::seconds{5}, [this] { return handlers_.empty(); });
}

}  // namespace tarven
