#include <winsock2.h>

#include <boost/asio/detail/socket_option.hpp>
#include <boost/asio/socket_base.hpp>

#include "server.hpp"

namespace tarven {

boost::system::error_code listenOn(boost::asio::ip::tcp::acceptor& acceptor,
                                   const boost::asio::ip::tcp::endpoint& endpoint) {
  using ExclusiveAddressUse =
      boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // On Windows SO_REUSEADDR would let a second process take a port in use; claim it exclusively.
  if (!ec) acceptor.set_option(ExclusiveAddressUse(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

}  // namespace tarven
