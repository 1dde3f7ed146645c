// A small blocking HTTP/1.1 client for tests: one connection, requests sent one after another,
// responses read whole. Reads give up after 10 s, so a server that never answers fails the test
// instead of hanging it.
//
//   HTTPClient client(server.port());
//   ClientResponse res = client.request("POST", "/login", {{"Cookie", "a=b"}}, "x=1");
//   EXPECT_EQ(res.Status, 302u);
//   EXPECT_EQ(res.header("Location"), "/");
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"

struct ClientResponse {
  unsigned Status = 0;          // 0: no complete response (connection ended, time-out, garbage)
  std::vector<Header> Headers;  // in arrival order, names as sent
  std::string Body;

  // The first line of that name (without regard to case), or "".
  std::string header(std::string_view name) const;
  // Every line of that name, e.g. all Set-Cookie lines.
  std::vector<std::string> headers(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

// A connected TCP socket to host (a numeric IPv4 or IPv6 address) and port; -1 when refused.
int connectTo(const std::string& host, unsigned short port);

class HTTPClient {
 public:
  // Connects at once; connected() tells whether that worked.
  explicit HTTPClient(unsigned short port, std::string host = "127.0.0.1");
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  // Sends one request with a Host header, the given headers and, for a body or a POST,
  // Content-Length; then reads its response (without a body for HEAD).
  ClientResponse request(std::string_view method, std::string_view target,
                         const std::vector<Header>& headers = {}, std::string_view body = {});
  ClientResponse get(std::string_view target, const std::vector<Header>& headers = {});
  // A POST of an already encoded application/x-www-form-urlencoded body.
  ClientResponse postForm(std::string_view target, std::string_view form,
                          const std::vector<Header>& headers = {});

  // Writes bytes as they are, for requests no well-behaved client would send. False when the
  // connection would not take them.
  bool sendRaw(std::string_view bytes);
  // Reads the next response; forHead reads no body whatever the headers say. A 1xx response is
  // returned on its own, without body.
  ClientResponse readResponse(bool forHead = false);

  // Whether the server has closed the connection (end of stream or reset within 10 s); any
  // bytes that arrive first are kept for the next readResponse().
  bool closedByPeer();

 private:
  bool fill();  // reads more into pending_; false at end of stream, error or time-out
  bool readLine(std::string& line);

  int fd_ = -1;
  std::string host_;
  std::string pending_;
};
