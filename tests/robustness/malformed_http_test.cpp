// Broken requests against the real binary: each is refused (a 4xx answer or a closed connection),
// a bystander on its own connection is served all along, and the data file keeps every byte.
// Most requests carry a valid session and aim at a route that would write, so that a lenient
// reading would show up as a change of the file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/web_login.h"

namespace {

constexpr const char* kPassword = "malformed-test-pw";

// What counts as turning a request down. A bad cookie does not make the HTTP itself malformed, so
// it has an outcome of its own.
enum class Outcome {
  Refused,  // 4xx, or the connection closed without an answer
  ToLogin,  // the cookie is not taken: 302 to the login page
};

// Bytes go out exactly as they stand and may hold NUL. Expected has a default, so only the cookie
// rows need to name an outcome.
struct BrokenRequest {
  std::string What;
  std::string Bytes;
  Outcome Expected = Outcome::Refused;
};

// Nothing is encoded or checked, so a caller can break the target, the cookie, the type or the
// body. The length is counted from the body, "name=a" giving 6, which keeps the framing right and
// leaves the caller's defect as the only one.
std::string post(const std::string& target, const std::string& cookie, const std::string& type,
                 const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
         "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string postForm(const std::string& target, const std::string& cookie,
                     const std::string& body) {
  return post(target, cookie, "application/x-www-form-urlencoded", body);
}

// The caller supplies the whole chunked body, with sizes, line ends and the closing "0" chunk,
// because those are the parts to be broken.
std::string chunked(const std::string& cookie, const std::string& framing) {
  return "POST /report HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
         framing;
}

// The target goes in raw, so an escape such as "%zz" reaches the server unchanged.
std::string get(const std::string& target, const std::string& cookie) {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n";
}

// The server's bounds: 16 KiB of header, 100 header lines, 16 KiB of body.
constexpr std::size_t kHeaderBound = std::size_t{16} * 1024;
constexpr std::size_t kBodyBound = std::size_t{16} * 1024;

// The parameter c is the complete "session=..." pair of a live login. With it, a request that is
// read too leniently gets past the login and can write, instead of being turned away for want of a
// session.
std::vector<BrokenRequest> brokenRequests(const std::string& c) {
  std::string manyHeaders = "GET / HTTP/1.1\r\nHost: x\r\nCookie: " + c + "\r\n";
  // Together these lines come to about 77,000 bytes against a bound of 16,384, although no single
  // line is long.
  for (int i = 0; i < 3000; ++i) manyHeaders += "X-Pad-" + std::to_string(i) + ": abcdefghijkl\r\n";
  manyHeaders += "\r\n";
  std::string manyLines = "POST /report HTTP/1.1\r\nHost: x\r\nCookie: " + c + "\r\n";
  // With Host, Cookie, Content-Type and Content-Length this makes 104 lines. The padding is under
  // 1 KiB, so the request breaks the bound on lines and not the one on bytes.
  for (int i = 0; i < 100; ++i) manyLines += "X-" + std::to_string(i) + ": 1\r\n";
  manyLines += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\nname=a";
  // Chunk sizes are hexadecimal: "10" announces the 16 bytes of "name=gross&x=aaa". A usable name
  // comes first, so a server that cut the body at the bound would still have a report to store.
  std::string overLongChunked = "10\r\nname=gross&x=aaa\r\n";
  // Runs 16 times, with sent going from 16 to 15,376, and adds 1,024 bytes each time. The body
  // ends at 16,400 bytes, 16 over the bound, with every chunk well formed, so only the running
  // total can give it away.
  for (std::size_t sent = 16; sent <= kBodyBound; sent += 0x400) {
    overLongChunked += "400\r\n" + std::string(0x400, 'a') + "\r\n";
  }
  overLongChunked += "0\r\n\r\n";
  // A complete write, hidden where a reader that ignores the framing would take it for the next
  // request.
  const std::string smuggled = postForm("/report", c, "name=geschmuggelt");
  // The outer request needs no session, while the one behind it carries a valid cookie and its own
  // correct length. If it were run as a second request, the answer read by refused() would not
  // show that, but the new report would change the data file.
  const auto coded = [&smuggled](const std::string& coding, const std::string& moreLines = "") {
    return "POST /public HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + coding + "\r\n" + moreLines +
           "\r\n" + smuggled;
  };
  // The framing is complete and the value "ab\xff" is the only defect. The rows with a missing
  // boundary reuse it, and there the type line is already enough for a refusal.
  const std::string multipart =
      "--b\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\n"
      "ab\xff\r\n--b--\r\n";
  // Literals with a NUL inside are given their length, 15 and 9 bytes, or the string would end at
  // the NUL. The overflowing chunk size is 2^64 + 6: kept in 64 bits it would wrap to 6, exactly
  // the length of "name=a", and the request would look right. Among the form values, "%c0%af" is a
  // two-byte spelling of "/" and "%ed%a0%80" is the surrogate U+D800; both follow the bit pattern
  // of UTF-8 but are not valid in it.
  return {
      // Request line.
      {"no version", "GET /\r\nHost: x\r\n\r\n"},
      {"not HTTP at all", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15)},
      {"method not a token", "G@T / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"two blanks",
       "POST  /report HTTP/1.1\r\nHost: x\r\nCookie: " + c + "\r\nContent-Length: 6\r\n\r\nname=a"},
      {"unknown major version", "POST /report HTTP/2.0\r\nHost: x\r\nCookie: " + c +
                                    "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                    "Content-Length: 6\r\n\r\nname=a"},
      {"target not a path", postForm("report", c, "name=a")},
      {"NUL byte in target", postForm(std::string("/report\0x", 9), c, "name=a")},
      {"bare CR in target", postForm("/report\rx", c, "name=a")},
      {"header line without colon", "GET / HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n"},
      // Size bounds.
      {"one header over the bound",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(kHeaderBound, 'a') + "\r\n\r\n"},
      {"header block over the bound", manyHeaders},
      {"more header lines than allowed", manyLines},
      {"declared body over the bound", "POST /report HTTP/1.1\r\nHost: x\r\nCookie: " + c +
                                           "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                           "Content-Length: " +
                                           std::to_string(kBodyBound + 1) + "\r\n\r\nname=gross"},
      {"chunked body over the bound", chunked(c, overLongChunked)},
      // Framing.
      {"length not a number",
       "POST /report HTTP/1.1\r\nHost: x\r\nCookie: " + c + "\r\nContent-Length: 6x\r\n\r\nname=a"},
      {"two different lengths", "POST /report HTTP/1.1\r\nHost: x\r\nCookie: " + c +
                                    "\r\nContent-Length: 6\r\nContent-Length: 7\r\n\r\nname=ab"},
      {"length and chunked", "POST /report HTTP/1.1\r\nHost: x\r\nCookie: " + c +
                                 "\r\nContent-Length: 11\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "6\r\nname=a\r\n0\r\n\r\n"},
      {"chunk size not hex", chunked(c, "zz\r\nname=a\r\n0\r\n\r\n")},
      {"chunk size overflows", chunked(c, "10000000000000006\r\nname=a\r\n0\r\n\r\n")},
      {"chunk longer than its size", chunked(c, "3\r\nname=a\r\n0\r\n\r\n")},
      {"chunk without line end", chunked(c, "6\r\nname=a0\r\n\r\n")},
      {"bad trailer", chunked(c, "6\r\nname=a\r\n0\r\nBad Trailer\r\n\r\n")},
      // Framing as RFC 9112 has it: codings other than a final chunked, lengths beside codings or
      // twice, Host missing or twice, lines ended by a bare LF.
      {"coding gzip carries a request", coded("gzip")},
      {"coding identity carries a request", coded("identity")},
      {"chunked not the last coding", coded("chunked, gzip")},
      {"coding xchunked", coded("xchunked")},
      {"coding then length",
       coded("gzip", "Content-Length: " + std::to_string(smuggled.size()) + "\r\n")},
      {"the same length twice", "POST /report HTTP/1.1\r\nHost: x\r\nCookie: " + c +
                                    "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                    "Content-Length: 6\r\nContent-Length: 6\r\n\r\nname=a"},
      {"HTTP/1.1 without Host", "POST /report HTTP/1.1\r\nCookie: " + c +
                                    "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                    "Content-Length: 6\r\n\r\nname=a"},
      {"two Host lines", "POST /report HTTP/1.1\r\nHost: x\r\nHost: y\r\nCookie: " + c +
                             "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: 6\r\n\r\nname=a"},
      {"chunk lines end in a bare LF", chunked(c, "6\nname=a\n0\n\n")},
      {"header lines end in a bare LF", "POST /report HTTP/1.1\nHost: x\nCookie: " + c +
                                            "\nContent-Type: application/x-www-form-urlencoded\n"
                                            "Content-Length: 6\n\nname=a"},
      // Percent-encoding.
      {"bad escape in path", get("/%zz", c)},
      {"short escape in path", get("/ab%2", c)},
      {"bad escape in query", get("/?q=%g1", c)},
      {"bad escape in form", postForm("/report", c, "name=%zz")},
      {"escape cut at the end of the form", postForm("/report", c, "name=abc%")},
      {"bad escape in a later field", postForm("/report", c, "name=ok&reason=%4")},
      // Bytes no path may hold.
      {"NUL in path", postForm("/report%00", c, "name=a")},
      {"CR LF in path", get("/a%0d%0aSet-Cookie:%20x=1", c)},
      {"LF in path", postForm("/report%0a", c, "name=a")},
      {"path not UTF-8", get("/%ff", c)},
      {"raw byte in path not UTF-8", postForm("/report\xc3", c, "name=a")},
      // UTF-8 of form values.
      {"form value not UTF-8", postForm("/report", c, "name=%ff")},
      {"form value cut sequence", postForm("/report", c, "name=ab%c3")},
      {"form value overlong", postForm("/report", c, "name=%c0%af")},
      {"form value surrogate", postForm("/report", c, "name=%ed%a0%80")},
      {"form name not UTF-8", postForm("/report", c, "name=a&%fe=b")},
      {"reason not UTF-8", postForm("/report", c, "name=ok&reason=%ff")},
      {"raw byte in form", postForm("/report", c, "name=a\xff")},
      {"login name not UTF-8", postForm("/login", "", "username=%ff&password=x")},
      {"query value not UTF-8", get("/login?msg=%e2%82", "")},
      {"multipart value not UTF-8",
       post("/report", c, "multipart/form-data; boundary=b", multipart)},
      {"multipart without boundary", post("/report", c, "multipart/form-data", multipart)},
      {"multipart never closed",
       post("/report", c, "multipart/form-data; boundary=b",
            "--b\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nab")},
      // Cookies.
      {"cookie not UTF-8", postForm("/report", "session=\xff\xfe", "name=a"), Outcome::ToLogin},
      {"cookie with a valid value and a stray byte", postForm("/report", c + "\x80", "name=a"),
       Outcome::ToLogin},
  };
}

// Reads what the server makes of the bytes; false with a message when it took them.
testing::AssertionResult refused(unsigned short port, const BrokenRequest& r) {
  // A new connection for each request, since a refusal may close it and leftover bytes must not
  // run into the next case.
  HTTPClient client(port);
  if (!client.connected()) return testing::AssertionFailure() << "no connection";
  client.sendRaw(r.Bytes);  // the server may close before it has read everything
  const ClientResponse res = client.readResponse();
  if (r.Expected == Outcome::ToLogin) {
    // The target has to be checked as well, because a report that was accepted is also answered
    // with 302.
    if (res.Status == 302 && res.header("Location") == "/login") return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "answered " << res.Status << " to " << res.header("Location");
  }
  if (res.Status >= 400 && res.Status < 500) return testing::AssertionSuccess();
  // No answer counts as a refusal only if the server has closed the connection. One that stays
  // open and silent fails the case.
  if (res.Status == 0 && client.closedByPeer()) return testing::AssertionSuccess();
  // The Location in the message helps to tell a write that went through from a redirect to the
  // login page.
  return testing::AssertionFailure()
         << "answered " << res.Status << " (" << res.header("Location") << ")";
}

}  // namespace

// The bystander runs through the whole list, so a request that stalls or upsets the server for
// others shows up even if it is itself refused. The data file is compared once at the end, which
// covers all cases together but does not say which one wrote.
TEST(MalformedHTTP, EachIsRefusedWhileOthersAreServedAndTheFileStaysAsItWas) {
  ServerProcess server({.Env = {{"ADMIN_USER", "admin"}, {"ADMIN_PASS", kPassword}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  std::string cookie;
  {
    HTTPClient client(server.port());
    cookie = loginCookie(client, "admin", kPassword);
    ASSERT_FALSE(cookie.empty());
    // A well-formed write goes through, so the broken ones below are refused for their defects.
    ASSERT_EQ(client.postForm("/report", "name=gut", {{"Cookie", cookie}}).Status, 302u);
  }
  // Taken after the good report, which must be in it, and before the first broken request.
  const std::string before = server.dataFileText();

  // Shared between the test and the bystander's thread, hence atomic.
  std::atomic<bool> done = false;
  std::atomic<int> served = 0;
  std::atomic<int> unserved = 0;
  // The thread uses the test's locals by reference and must be joined before they go. Until then
  // only EXPECT may be used: an ASSERT would return early and destroy a thread that is still
  // joinable, which ends the whole program.
  std::thread bystander([&] {
    HTTPClient client(server.port());
    while (!done) {
      // Sent over the same client each time. The body must hold the report "gut", so an empty or
      // wrong page with status 200 counts as unserved.
      const ClientResponse res = client.get("/", {{"Cookie", cookie}});
      (res.Status == 200 && res.Body.find("gut") != std::string::npos ? served : unserved)++;
    }
  });
  for (const BrokenRequest& r : brokenRequests(cookie))
    EXPECT_TRUE(refused(server.port(), r)) << r.What;
  // Set only after the last broken request, so the bystander is asking during all of them. It
  // finishes the request in hand before it stops.
  done = true;
  bystander.join();

  // Without this, a bystander that never got a turn would pass, as its count of failures would be
  // zero too.
  EXPECT_GT(served, 0);
  EXPECT_EQ(unserved, 0);
  // Also catches a hidden second request that was carried out after its carrier had been refused.
  EXPECT_EQ(server.dataFileText(), before);
  HTTPClient after(server.port());
  // The session outlasts the broken requests, including those that sent its cookie in a damaged
  // form.
  EXPECT_EQ(after.get("/", {{"Cookie", cookie}}).Status, 200u);
  // A wait of zero only asks: nullopt means the process is still running. An exit status here
  // would mean that it had ended.
  EXPECT_EQ(server.waitForExit(std::chrono::milliseconds(0)), std::nullopt) << server.stderrText();
}
