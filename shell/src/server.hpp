// The local HTTP/1.1 server: accept loop on a thread of its own, one thread per connection.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "connection.hpp"
#include "route.hpp"

namespace tarven {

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
