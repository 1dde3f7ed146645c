#include "server/content_coding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ChooseCoding, FollowsTheWeightsOfAcceptEncoding) {
  const struct {
    std::string acceptEncoding;
    Coding expected;
  } cases[] = {
      {"", Coding::Identity},
      {"identity", Coding::Identity},
      {"gzip", Coding::Gzip},
      {"GZip", Coding::Gzip},
      {"x-gzip", Coding::Gzip},
      {"br", Coding::Brotli},
      {"gzip, deflate, br, zstd", Coding::Brotli},  // a browser over HTTPS
      {"gzip, deflate", Coding::Gzip},              // the same browser over plain HTTP
      {"deflate, compress", Coding::Identity},
      {"*", Coding::Brotli},
      {"*;q=0", Coding::Identity},
      {"*;q=0, gzip", Coding::Gzip},
      {"gzip;q=0", Coding::Identity},
      {"gzip;q=0.000", Coding::Identity},
      {"gzip;q=0.001", Coding::Gzip},
      {"br;q=0, gzip;q=0", Coding::Identity},
      {"br;q=0.5, gzip;q=0.8", Coding::Gzip},
      {"br;q=0.8, gzip;q=0.8", Coding::Brotli},
      {"br;q=0, *", Coding::Gzip},
      {"gzip;q=0.5", Coding::Gzip},  // identity unlisted does not compete
      {"gzip;q=0.5, identity", Coding::Identity},
      {"gzip;q=0.5, identity;q=0.5", Coding::Gzip},
      {"gzip, identity;q=0", Coding::Gzip},
      {" gzip ; Q=1.0 ,\tbr ;q=0.9", Coding::Gzip},
      {"gzip;level=9;q=0.3, identity;q=0.2", Coding::Gzip},
      {",,gzip,,", Coding::Gzip},
      // Malformed weights: the element counts as not listed.
      {"gzip;q=2", Coding::Identity},
      {"gzip;q=1.5", Coding::Identity},
      {"gzip;q=0.1234", Coding::Identity},
      {"gzip;q=.5", Coding::Identity},
      {"gzip;q=", Coding::Identity},
      {"gzip;q=x, br", Coding::Brotli},
      {"br;q=-1, gzip", Coding::Gzip},
      {"gzipper, brotli", Coding::Identity},
  };
  for (const auto& c : cases) {
    Request req;
    req.Headers = {{"accept-encoding", c.acceptEncoding}};  // a field name in any case
    EXPECT_EQ(chooseCoding(req), c.expected) << "\"" << c.acceptEncoding << "\"";
  }
}

TEST(ChooseCoding, TakesEveryLineOfTheRequestAsOneList) {
  Request req;
  EXPECT_EQ(chooseCoding(req), Coding::Identity);  // no field at all
  req.Headers = {{"accept-encoding", "br;q=0"}, {"Host", "x"}, {"Accept-Encoding", "gzip"}};
  EXPECT_EQ(chooseCoding(req), Coding::Gzip);
  req.Headers = {{"Accept-Encoding", "gzip"}, {"Accept-Encoding", "*;q=0, gzip;q=0"}};
  EXPECT_EQ(chooseCoding(req), Coding::Identity);  // the later element of gzip wins
}

}  // namespace
