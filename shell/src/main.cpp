// Start-up, single instance and lifetime of the desktop shell.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <thread>

#include "assets.hpp"
#include "constants.hpp"
#include "environment.hpp"
#include "launcher.hpp"
#include "route.hpp"
#include "server.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// The leading slash belongs to the request target; the tree lookup strips it.
constexpr std::string_view kProbeFile = "/manifest.webmanifest";

// Trailing slashes are removed so that paths can be appended: "host//" becomes "host". A value of
// slashes alone ends up empty and falls back to the default.
std::string cloudOriginSetting() {
  std::string configured = tarven::processEnv("TARVEN_CLOUD_ORIGIN");
  while (!configured.empty() && configured.back() == '/') configured.pop_back();
  return configured.empty() ? std::string(tarven::kDefaultCloudOrigin) : configured;
}

// A running instance serves exactly our own manifest; any other program on the port does not.
bool runningInstanceAnswers(const tarven::ServedTree& tree) {
  auto expected = tree.find(kProbeFile.substr(1));
  if (!expected) return false;
  asio::io_context context{1};
  beast::tcp_stream stream(context);
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address(std::string(tarven::kListenHost)),
                                   tarven::kListenPort);
  bool same = false;
  http::request<http::empty_body> request{
      http::verb::get, beast::string_view(kProbeFile.data(), kProbeFile.size()), 11};
  request.set(http::field::host, std::string(tarven::kListenAddress));
  request.keep_alive(false);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // With 300 bytes expected, a 301-byte body is still read and fails the comparison, while a
  // longer one ends the read with an error instead of filling memory.
  parser.body_limit(expected->size() + 1);

  // The connect limit gives way to the exchange limit once connected, and that one covers write
  // and read together. The handlers capture locals by reference, which holds because run() returns
  // only after the chain has ended.
  stream.expires_after(tarven::kProbeConnectLimit);
  stream.async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) return;
    stream.expires_after(tarven::kProbeExchangeLimit);
    http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
      if (ec) return;
      http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
        // An earlier failure leaves same false, so a refused connection or a timeout counts as no
        // instance.
        same = !ec && parser.get().result() == http::status::ok && parser.get().body() == *expected;
      });
    });
  });
  context.run();
  return same;
}

int runShell() {
  const tarven::AssetTree root = tarven::embeddedTree().subtree("web");
  if (root.empty()) {
    tarven::fatalDialog(tarven::kFatalCaption, "Súbory aplikácie chýbajú v programe.");
    return 0;
  }
  const std::string cloudOrigin = cloudOriginSetting();
  const tarven::ServedTree tree(root, cloudOrigin);

  tarven::Server server(tree, cloudOrigin);
  // The port is claimed before a window opens, which makes it the single-instance lock. When the
  // claim fails but our own manifest answers, this process just opens another window onto the
  // running server.
  if (auto ec = server.listen()) {
    if (runningInstanceAnswers(tree)) {
      tarven::openAppWindow();
      return 0;
    }
    std::string listenError =
        "listen tcp " + std::string(tarven::kListenAddress) + ": " + ec.message();
    tarven::fatalDialog(tarven::kFatalCaption,
                        std::string(tarven::kPortTakenMessage) + listenError);
    return 0;
  }
  server.start();
  std::this_thread::sleep_for(tarven::kWindowOpenDelay);
  // Blocks for as long as the app is in use, so the server must be closed after it, not before.
  tarven::openAppWindow();
  server.close();
  return 0;
}

}  // namespace

// Exceptions that escape the shell are shown in the dialog, and the exit code is 0 then too.
int main() {
  try {
    return runShell();
  } catch (const std::exception& e) {
    tarven::fatalDialog(tarven::kFatalCaption, e.what());
  } catch (...) {
    tarven::fatalDialog(tarven::kFatalCaption, "Neznáma chyba.");
  }
  return 0;
}
