// Forwarding of the page's cloud calls: header rules, cookie rewrite, redirects, offline answer.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "cloud_client.hpp"
#include "server.hpp"

namespace tarven {

// Forwards the request whose header `request` has read; its body, if any, is still on the page's
// stream. Writes the whole answer to the page, or shuts the connection when it cannot.
void proxyRemote(Connection& page, RequestParser& request, std::string_view cloudOrigin);

// Appends every forwardable value of the page's headers, in order, under canonical names.
void copyRequestHeaders(HeaderList& outgoing, const boost::beast::http::fields& page);

// The Set-Cookie value the page gets: host-only, not Secure, SameSite=Lax.
std::string rewriteCookie(std::string_view setCookie);

// The cloud URL for a request target as received; nothing when that makes no valid URL.
std::optional<std::string> cloudTarget(std::string_view cloudOrigin, std::string_view target);

// A redirect's Location resolved against the URL that answered it; nothing unless http(s).
std::optional<std::string> resolveLocation(std::string_view base, std::string_view location);

enum class RedirectStep { Relay, FollowAsGet, FollowSame };

// What a browser does with a redirect status, given that a body already sent cannot be sent again.
RedirectStep redirectStep(std::string_view method, int status, bool sentBody);

}  // namespace tarven
