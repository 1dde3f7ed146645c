#include "support/requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "pages/app.h"
#include "routes.h"
#include "server/content_coding.h"
#include "server/form.h"

Request makeRequest(std::string_view method, std::string_view target, std::vector<Param> form) {
  Request req;
  req.Method = std::string(method);
  const std::size_t question = target.find('?');
  // Without a question mark the position is npos, and substr takes the whole target.
  req.Path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) req.RawQuery = std::string(target.substr(question + 1));
  req.PeerHost = "127.0.0.1";
  EXPECT_TRUE(parseRequestParams(req).ok()) << target;
  // Assigned after parsing, so the given form is what the handler finds.
  req.BodyParams = std::move(form);
  return req;
}

Request withSession(const SessionCookieSettings& settings, Request req, std::string_view user) {
  Response res;
  setSession(settings, res, user);
  for (const Header& h : res.Headers) {
    if (h.Name == "Set-Cookie") {
      const std::string& cookie = h.Value;
      req.Headers.push_back({"Cookie", cookie.substr(0, cookie.find(';'))});
    }
  }
  return req;
}

Response routeAs(App& app, std::string_view viewer, std::string_view method,
                 std::string_view target, std::vector<Header> headers) {
  Request req = makeRequest(method, target);
  if (!viewer.empty()) req = withSession(app.Cookie, std::move(req), viewer);
  for (Header& h : headers) req.Headers.push_back(std::move(h));
  return routed(app, req);
}

namespace {

class PromisedAnswer final : public ReplyTarget {
 public:
  std::future<Response> answer() { return promise_.get_future(); }
  void answer(Response res, std::shared_ptr<ReplyTarget> /*self*/) override {
    promise_.set_value(std::move(res));
  }
  void resume(std::function<void()> step) override { step(); }

 private:
  std::promise<Response> promise_;
};

}  // namespace

TestReply testReply() {
  auto target = std::make_shared<PromisedAnswer>();
  std::future<Response> answer = target->answer();
  return {Reply(std::move(target)), std::move(answer)};
}

Response routed(App& app, Request& req) {
  TestReply reply = testReply();
  routeRequest(app, req, std::move(reply.Sent));
  Response res = reply.Answer.get();
  encodeForClient(chooseCoding(req), res);
  return res;
}

std::string responseHeader(const Response& res, std::string_view name) {
  for (const Header& h : res.Headers) {
    if (h.Name == name) return h.Value;
  }
  return {};
}
