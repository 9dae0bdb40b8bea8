#include "proxy.hpp"

#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "constants.hpp"

namespace tarven {

namespace http = boost::beast::http;

void proxyRemote(Connection& page, RequestParser& request, std::string_view) {
  http::response<http::string_body> answer{http::status::service_unavailable, 11};
  answer.set(http::field::content_type, std::string(kJsonType));
  answer.body() = kOfflineBody;
  answer.keep_alive(false);
  answer.prepare_payload();
  boost::system::error_code ignored;
  http::write(page.stream, answer, ignored);
  (void)request;
}

}  // namespace tarven
