// Plain request and response records that handlers work on, and the standard responses.
// The HTTP server (http_server.cpp) fills a Request from the wire and writes a Response back;
// handlers never see the socket and are testable in-process.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct Header {
  std::string Name;
  std::string Value;
};

struct Param {
  std::string Name;
  std::string Value;
};

// The answer another request is making, for one that need not wait for it on its thread.
class LaterAnswer {
 public:
  virtual ~LaterAnswer() = default;
  // Calls made() once: at once when the answer is made already, else on the thread that makes it.
  virtual void whenMade(std::function<void()> made) = 0;
};

// The keys of values that travel with a request from the access check to its handler.
enum class ContextKey { User };

struct Request {
  std::string Method;              // as sent, e.g. "GET"
  std::string Path;                // percent-decoded, in canonical form; routed on
  std::string RawQuery;            // the query string as sent, without "?"
  std::vector<Header> Headers;     // in arrival order, names as sent
  std::string Body;                // decoded from Content-Length or chunked framing
  std::string PeerHost;            // peer address without port; IPv6 without brackets
  std::vector<Param> QueryParams;  // decoded by parseRequestParams (form.h)
  std::vector<Param> BodyParams;   // URL-encoded or multipart form fields, decoded likewise
  std::map<ContextKey, std::string> Context;
  // Set by the server when the thread that handles the request is an event loop's: a page that
  // another request is making then answers with Response::Later instead of waiting for it.
  bool MayAnswerLater = false;
  // When the server hands the request over again, what it waited for: the page made meanwhile,
  // for the state the store had when the request came.
  std::shared_ptr<LaterAnswer> Waited;

  // The first header line of that name (matched without regard to case), or "" when none.
  std::string_view header(std::string_view name) const;
};

struct Response {
  unsigned Status = 200;
  std::vector<Header> Headers;
  std::shared_ptr<const std::string> Body;  // null means no body
  // Set instead of the rest: another request is making the answer. Once it is made, the server
  // hands the request to the handler again, with MayAnswerLater unset and Waited set to this.
  std::shared_ptr<LaterAnswer> Later;

  std::string_view body() const { return Body ? std::string_view(*Body) : std::string_view(); }
};

// What answers a request: a route, a wrapped route (withAuth), or the whole route table.
using Handler = std::function<Response(Request&)>;

// Whether text is an HTTP token (a header or cookie name): non-empty, tchar only.
bool isHTTPToken(std::string_view text);

inline constexpr std::string_view kContentTypeHTML = "text/html; charset=utf-8";

// 302 to target. Every byte outside ASCII in Location becomes "%" and two lower-case hex digits.
// Answering a GET it carries the HTML content type and a one-line "Found." link; answering a
// HEAD only the content type; otherwise no body.
Response redirect(const Request& req, std::string_view target);

// A response with only a status and an empty body (401, 403, 405).
Response statusOnly(unsigned status);

// 200 with the HTML content type.
Response htmlPage(std::string html);
Response htmlPage(std::shared_ptr<const std::string> html);
