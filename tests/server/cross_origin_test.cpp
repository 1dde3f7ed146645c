#include "server/cross_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string describe(const std::vector<Header>& headers) {
  std::string text;
  for (const Header& h : headers) text += h.Name + ": \"" + h.Value + "\" ";
  return text.empty() ? "no headers" : text;
}

TEST(CrossOrigin, TellsFormsOfOtherOriginsByTheBrowsersHeaders) {
  const struct {
    std::vector<Header> headers;
    bool crossOrigin;
  } cases[] = {
      // Neither header: not a browser's form (curl, scripts).
      {{{"Host", "pellomar.example.org"}}, false},
      {{}, false},

      // Sec-Fetch-Site decides alone when present, whatever Origin says.
      {{{"Sec-Fetch-Site", "same-origin"}}, false},
      {{{"Sec-Fetch-Site", "none"}}, false},
      {{{"Sec-Fetch-Site", "same-site"}}, true},
      {{{"Sec-Fetch-Site", "cross-site"}}, true},
      {{{"Sec-Fetch-Site", ""}}, true},
      {{{"Sec-Fetch-Site", "Same-Origin"}}, true},
      {{{"sec-fetch-site", "cross-site"}}, true},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://evil.example"}, {"Host", "x"}},
       false},
      {{{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://x"}, {"Host", "x"}}, true},

      // Without it, Origin against Host.
      {{{"Origin", "http://127.0.0.1:8080"}, {"Host", "127.0.0.1:8080"}}, false},
      {{{"Origin", "http://127.0.0.1:9000"}, {"Host", "127.0.0.1:8080"}}, true},
      {{{"Origin", "http://127.0.0.1:8080"}, {"Host", "127.0.0.1"}}, true},
      {{{"Origin", "http://evil.example"}, {"Host", "pellomar.example.org"}}, true},
      {{{"Origin", "http://pellomar.example.org.evil.example"}, {"Host", "pellomar.example.org"}},
       true},
      {{{"origin", "http://x:8080"}, {"host", "x:8080"}}, false},
      // Behind the TLS proxy: an https origin, Host with or without the port.
      {{{"Origin", "https://pellomar.example.org"}, {"Host", "pellomar.example.org"}}, false},
      {{{"Origin", "https://pellomar.example.org"}, {"Host", "pellomar.example.org:443"}}, false},
      {{{"Origin", "https://pellomar.example.org:443"}, {"Host", "pellomar.example.org:80"}},
       false},
      {{{"Origin", "http://pellomar.example.org:80"}, {"Host", "pellomar.example.org"}}, false},
      {{{"Origin", "https://pellomar.example.org:8443"}, {"Host", "pellomar.example.org"}}, true},
      // Letter case of the host does not count.
      {{{"Origin", "https://Pellomar.Example.ORG"}, {"Host", "pellomar.example.org"}}, false},
      {{{"Origin", "https://pellomar.example.org"}, {"Host", "PELLOMAR.example.org"}}, false},
      // IPv6 hosts, bracketed in both.
      {{{"Origin", "http://[::1]:8080"}, {"Host", "[::1]:8080"}}, false},
      {{{"Origin", "http://[::1]:9000"}, {"Host", "[::1]:8080"}}, true},
      {{{"Origin", "https://[::1]"}, {"Host", "[::1]:443"}}, false},
      {{{"Origin", "http://[FE80::1]:8080"}, {"Host", "[fe80::1]:8080"}}, false},
      {{{"Origin", "http://[::1]:8080"}, {"Host", "127.0.0.1:8080"}}, true},
      // "null" (a sandboxed page, a file, a redirect across sites) and what is no origin.
      {{{"Origin", "null"}, {"Host", "x"}}, true},
      {{{"Origin", ""}, {"Host", "x"}}, true},
      {{{"Origin", "x"}, {"Host", "x"}}, true},
      {{{"Origin", "http://x/"}, {"Host", "x"}}, true},
      {{{"Origin", "http://x?a"}, {"Host", "x"}}, true},
      {{{"Origin", "http://user@x"}, {"Host", "x"}}, true},
      {{{"Origin", "http://"}}, true},
      {{{"Origin", "http://x"}}, true},
      {{{"Origin", "http://x"}, {"Host", "user@x"}}, true},
      // A Host that is no authority matches no origin.
      {{{"Origin", "http://x"}, {"Host", "x y"}}, true},
  };
  for (const auto& c : cases) {
    Request req;
    req.Method = "POST";
    req.Headers = c.headers;
    EXPECT_EQ(isCrossOrigin(req), c.crossOrigin) << describe(c.headers);
  }
}

}  // namespace
