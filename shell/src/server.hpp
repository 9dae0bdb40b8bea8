// The local HTTP/1.1 server: accept loop on a thread of its own, one thread per connection.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "route.hpp"

namespace tarven {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// One accepted connection as a handler sees it. Its io_context serves only the time-limited
// reads; everything else on the stream is a plain blocking call.
struct Connection {
  explicit Connection(boost::asio::ip::tcp::socket socket) : stream(std::move(socket)) {}
  boost::beast::tcp_stream stream;
  boost::beast::flat_buffer buffer;
  std::atomic<bool> closing{false};
  bool gone() const { return closing.load(); }
};

// Reads and drops a body nobody asked for, so the next request on the connection starts clean.
boost::system::error_code discardBody(Connection& connection, RequestParser& parser);

// Writes a complete answer of the shell's own; head-only leaves the body out but not its length.
boost::system::error_code writeAnswer(Connection& connection, const Answer& answer,
                                      unsigned version, bool keepAlive, bool headOnly);

class Server {
 public:
  Server(const ServedTree& tree, std::string cloudOrigin);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listening socket; the error is the listen failure's own.
  boost::system::error_code listen();
  // Runs the accept loop on the serving thread.
  void start();
  // Closes the listener and every open connection at once, then waits for their threads.
  void close();

 private:
  struct Handler {
    boost::asio::io_context context{1};
    std::unique_ptr<Connection> connection;
  };

  void acceptNext();
  void serve(Handler& handler);
  // Forgets a handler whose connection or accept has ended, and wakes a waiting close.
  void release(Handler& handler);

  const ServedTree& tree_;
  std::string cloudOrigin_;
  boost::asio::io_context acceptContext_{1};
  boost::asio::ip::tcp::acceptor acceptor_{acceptContext_};
  std::thread servingThread_;

  std::mutex mutex_;
  std::condition_variable allFinished_;
  std::list<Handler> handlers_;  // one per open connection, plus the one waiting for accept
  bool closed_ = false;
};

}  // namespace tarven
