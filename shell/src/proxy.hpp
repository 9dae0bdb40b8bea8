// Forwarding of the page's cloud calls: header rules, cookie rewrite, redirects, offline answer.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <string>
#include <string_view>

#include "cloud_client.hpp"
#include "connection.hpp"

namespace tarven {

// Forwards the request whose header `request` has read; its body, if any, is still on the page's
// stream. Writes the whole answer to the page, or shuts the connection when it cannot.
void proxyRemote(Connection& page, RequestParser& request, std::string_view cloudOrigin);

// Appends every forwardable value of the page's headers, in order, under canonical names.
void copyRequestHeaders(HeaderList& outgoing, const boost::beast::http::fields& page);

// The Set-Cookie value the page gets: host-only, not Secure, SameSite=Lax.
std::string rewriteCookie(std::string_view setCookie);

enum class RedirectStep { Relay, FollowAsGet, FollowSame };

// What a browser does with a redirect status, given that a body already sent cannot be sent again.
RedirectStep redirectStep(std::string_view method, int status, bool sentBody);

}  // namespace tarven
