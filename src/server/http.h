// The request and response records handlers work on, without a socket, and the standard answers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A header line, or a query or form parameter.
struct Header {
  std::string Name;
  std::string Value;
};
using Param = Header;

struct Request {
  std::string Method;              // as sent, e.g. "GET"
  std::string Path;                // percent-decoded, in canonical form; routed on
  std::string RawQuery;            // the query string as sent, without "?"
  std::vector<Header> Headers;     // in arrival order, names as sent
  std::string Body;                // decoded from Content-Length or chunked framing
  std::string PeerHost;            // peer address without port; IPv6 without brackets
  std::vector<Param> QueryParams;  // decoded by parseRequestParams (form.h)
  std::vector<Param> BodyParams;   // URL-encoded or multipart form fields, decoded likewise
  std::string User;                // the session's user, once withAuth has checked it

  // The first header line of that name (matched without regard to case), or "" when none.
  std::string_view header(std::string_view name) const { return headerLine(name).value_or(""); }
  std::optional<std::string_view> headerLine(std::string_view name) const;
};

// The content codings the server can send.
enum class Coding { Identity, Gzip, Brotli };

struct Response {
  unsigned Status = 200;
  std::vector<Header> Headers;
  std::shared_ptr<const std::string> Body;  // null means no body
  // The coding Body is in, as its handler chose it; none: encodeForClient codes it.
  std::optional<Coding> Coded;

  std::string_view body() const { return Body ? std::string_view(*Body) : std::string_view(); }
};

// Where a Reply's answer goes: the server's connection, or a test's collector.
class ReplyTarget {
 public:
  // Takes the one answer, from any thread, with the Reply's reference to this target, so that the
  // target decides on which thread it ends.
  virtual void answer(Response res, std::shared_ptr<ReplyTarget> self) = 0;
  // Runs step soon on a thread of the kind that handed the request over, never on the caller's.
  virtual void resume(std::function<void()> step) = 0;

 protected:
  ~ReplyTarget() = default;
};

// The one answer to a request, sent now or later from any thread; destroyed unsent, it answers 500.
class Reply {
 public:
  explicit Reply(std::shared_ptr<ReplyTarget> target) : target_(std::move(target)) {}
  Reply(Reply&& other) noexcept = default;
  Reply& operator=(Reply&&) = delete;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void send(Response res);  // once
  void resume(std::function<void()> step) const { target_->resume(std::move(step)); }

 private:
  std::shared_ptr<ReplyTarget> target_;  // null once sent or moved from
};

// The route table, or a route behind a check (withAuth).
using Handler = std::function<void(Request&, Reply)>;

// Whether text is an HTTP token (a header or cookie name): non-empty, tchar only.
bool isHTTPToken(std::string_view text);

inline constexpr std::string_view kContentTypeHTML = "text/html; charset=utf-8";

// 302 to target, each byte outside ASCII in Location as "%" and two lower-case hex digits. A GET
// gets the HTML content type and a one-line "Found." link, a HEAD only the content type.
Response redirect(const Request& req, std::string_view target);

// A response with only a status and an empty body (401, 403, 405).
Response statusOnly(unsigned status);

// 200 with the HTML content type.
Response htmlPage(std::string html);
