#include "proxy.hpp"

#include <gtest/gtest.h>

#include <boost/beast/http/fields.hpp>

namespace tarven {
namespace {

namespace http = boost::beast::http;

TEST(RewriteCookie, KeepsNameValueAndOtherAttributesMakesItLaxAndHostOnly) {
  struct Case {
    const char* cloud;
    const char* page;
  } cases[] = {
      {"sid=abc; Path=/; Domain=cloud.example; Secure; HttpOnly; SameSite=None",
       "sid=abc; Path=/; HttpOnly; SameSite=Lax"},
      {"sid=abc", "sid=abc; SameSite=Lax"},
      {"  sid=a=b ;  path=/x ; SECURE; domain=.x.sk; samesite=strict",
       "sid=a=b; path=/x; SameSite=Lax"},
      {"sid=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0; Secure",
       "sid=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0; SameSite=Lax"},
      // Only the exact attribute goes: a cookie named like one stays.
      {"Securely=1; SecureX; Domainless=2", "Securely=1; SecureX; Domainless=2; SameSite=Lax"},
      // Empty pieces from stray semicolons stay empty pieces.
      {"sid=1; Path=/;", "sid=1; Path=/; ; SameSite=Lax"},
      {"", "; SameSite=Lax"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewriteCookie(c.cloud), c.page) << c.cloud;
}

TEST(CopyRequestHeaders, ForwardsAllButTheListedNamesInOrderUnderCanonicalNames) {
  http::fields page;
  page.insert("Host", "127.0.0.1:44127");
  page.insert("Origin", "http://127.0.0.1:44127");
  page.insert("Referer", "http://127.0.0.1:44127/");
  page.insert("Content-Length", "12");
  page.insert("Connection", "keep-alive");
  page.insert("Accept-Encoding", "gzip, deflate, br");
  page.insert("Transfer-Encoding", "chunked");
  page.insert("Sec-Fetch-Mode", "cors");
  page.insert("sec-fetch-site", "same-origin");
  page.insert("SEC-FETCH-DEST", "empty");
  page.insert("cookie", "tarven_session=abc");
  page.insert("content-type", "application/json");
  page.insert("accept-language", "sk-SK,sk;q=0.9");
  page.insert("x-tarven-trace", "one");
  page.insert("X-TARVEN-TRACE", "two");
  page.insert("authorization", "Bearer t");
  page.insert("Sec-Ch-Ua", "\"Chromium\"");
  page.insert("x_odd name", "kept as sent");

  HeaderList outgoing{{"Existing", "stays"}};
  copyRequestHeaders(outgoing, page);

  HeaderList expected{
      {"Existing", "stays"},
      {"Cookie", "tarven_session=abc"},
      {"Content-Type", "application/json"},
      {"Accept-Language", "sk-SK,sk;q=0.9"},
      {"X-Tarven-Trace", "one"},
      {"X-Tarven-Trace", "two"},
      {"Authorization", "Bearer t"},
      {"Sec-Ch-Ua", "\"Chromium\""},
      {"x_odd name", "kept as sent"},
  };
  EXPECT_EQ(outgoing, expected);
}

TEST(RedirectStep, FollowsAsBrowsersDoButNeverResendsAStreamedBody) {
  struct Case {
    const char* method;
    int status;
    bool sentBody;
    RedirectStep step;
  } cases[] = {
      {"GET", 301, false, RedirectStep::FollowSame},
      {"GET", 302, false, RedirectStep::FollowSame},
      {"GET", 303, false, RedirectStep::FollowAsGet},
      {"GET", 307, false, RedirectStep::FollowSame},
      {"GET", 308, false, RedirectStep::FollowSame},
      {"POST", 301, true, RedirectStep::FollowAsGet},
      {"POST", 302, true, RedirectStep::FollowAsGet},
      {"POST", 303, true, RedirectStep::FollowAsGet},
      {"POST", 307, true, RedirectStep::Relay},
      {"POST", 308, true, RedirectStep::Relay},
      {"POST", 307, false, RedirectStep::FollowSame},
      {"DELETE", 302, true, RedirectStep::Relay},
      {"DELETE", 303, true, RedirectStep::FollowAsGet},
      {"HEAD", 303, false, RedirectStep::FollowSame},
      {"GET", 200, false, RedirectStep::Relay},
      {"GET", 304, false, RedirectStep::Relay},
      {"GET", 300, false, RedirectStep::Relay},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redirectStep(c.method, c.status, c.sentBody), c.step) << c.method << " " << c.status;
  }
}

}  // namespace
}  // namespace tarven
