#include "server/http.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/html_escape.h"
#include "text/url.h"

std::optional<std::string_view> Request::headerLine(std::string_view name) const {
  for (const Header& h : Headers) {
    if (equalsNoCaseASCII(h.Name, name)) return h.Value;
  }
  return std::nullopt;
}

Reply::~Reply() {
  if (!target_) return;
  try {
    send(statusOnly(500));
  } catch (...) {
    // Out of memory: the connection ends without an answer; a destructor must not throw.
  }
}

void Reply::send(Response res) {
  std::shared_ptr<ReplyTarget> target = std::move(target_);
  ReplyTarget& to = *target;
  to.answer(std::move(res), std::move(target));
}

bool isHTTPToken(std::string_view text) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  // all_of is true for an empty range, so emptiness needs its own test.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kMarks.find(c) != std::string_view::npos;
  });
}

Response redirect(const Request& req, std::string_view target) {
  Response res;
  res.Status = 302;
  const std::string location = escapeNonASCII(target);
  res.Headers.push_back({"Location", location});
  if (req.Method == "GET" || req.Method == "HEAD") {
    res.Headers.push_back({"Content-Type", std::string(kContentTypeHTML)});
  }
  if (req.Method == "GET") {
    std::string body = "<a href=\"";
    // The same text as in the Location header, but escaped for HTML because it stands inside a
    // quoted attribute.
    appendEscaped(body, location);
    body += "\">Found</a>.\n";
    res.Body = std::make_shared<const std::string>(std::move(body));
  }
  return res;
}

Response statusOnly(unsigned status) {
  Response res;
  res.Status = status;
  return res;
}

Response htmlPage(std::string html) {
  Response res;
  res.Headers.push_back({"Content-Type", std::string(kContentTypeHTML)});
  res.Body = std::make_shared<const std::string>(std::move(html));
  return res;
}
