// Forwarding of the page's cloud calls to the cloud service.
#pragma once

#include <string_view>

#include "server.hpp"

namespace tarven {

// Forwards the request whose header `request` has read; its body, if any, is still on the page's
// stream. Writes the whole answer to the page.
void proxyRemote(Connection& page, RequestParser& request, std::string_view cloudOrigin);

}  // namespace tarven
