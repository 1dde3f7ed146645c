#include "server/http.h"

#include <strings.h>

#include "pages/html.h"
#include "text/url.h"

std::string_view Request::header(std::string_view name) const {
  for (const Header& h : Headers) {
    if (h.Name.size() == name.size() && strncasecmp(h.Name.data(), name.data(), name.size()) == 0) {
      return h.Value;
    }
  }
  return {};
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
    SafeHTML body;
    body << "<a href=\""_html << location << "\">Found</a>.\n"_html;
    res.Body = std::make_shared<const std::string>(std::move(body).str());
  }
  return res;
}

Response statusOnly(unsigned status) {
  Response res;
  res.Status = status;
  return res;
}

Response htmlPage(std::string html) {
  return htmlPage(std::make_shared<const std::string>(std::move(html)));
}

Response htmlPage(std::shared_ptr<const std::string> html) {
  Response res;
  res.Headers.push_back({"Content-Type", std::string(kContentTypeHTML)});
  res.Body = std::move(html);
  return res;
}
