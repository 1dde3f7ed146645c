#include "pages/cached_page.h"

#include <utility>

#include "auth/crypto.h"
#include "server/compress.h"
#include "server/content_coding.h"
#include "server/entity_tag.h"

namespace {

// With a tag only when it is sent: hashing a dashboard would cost about as much as its coding.
std::shared_ptr<const CachedAnswer> makeAnswer(Coding coding, bool tagged,
                                               std::shared_ptr<const std::string> identity) {
  SHA256 digest;
  if (tagged) digest.update(*identity);
  auto answer = std::make_shared<CachedAnswer>();
  answer->Encoding = coding;
  if (coding != Coding::Identity) {
    Result<std::string> coded = compress(*identity, coding);
    if (coded.ok()) {
      digest.update(codingToken(coding));
      answer->Body = std::make_shared<const std::string>(std::move(coded.value()));
    } else {
      answer->Encoding = Coding::Identity;
    }
  }
  if (answer->Encoding == Coding::Identity) answer->Body = std::move(identity);
  if (tagged) answer->ETag = strongETag(digest.finish().substr(0, 18));
  return answer;
}

// The answer to a request with that If-None-Match (noneMatch).
Response responseOf(const CachedAnswer& answer, PageCaching caching, std::string_view noneMatch,
                    std::string_view contentType, const std::vector<Header>& alsoSent) {
  Response res;
  if (caching == PageCaching::Revalidated) {
    res.Headers.push_back({"ETag", answer.ETag});
    res.Headers.push_back({"Cache-Control", "max-age=0, must-revalidate, s-maxage=1"});
    if (noneMatchHits(noneMatch, answer.ETag)) {
      res.Status = 304;
      res.Coded = Coding::Identity;  // Vary only: a 304 names no coding
      res.Headers.insert(res.Headers.end(), alsoSent.begin(), alsoSent.end());
      return res;
    }
  }
  res.Headers.push_back({"Content-Type", std::string(contentType)});
  res.Headers.insert(res.Headers.end(), alsoSent.begin(), alsoSent.end());
  res.Coded = answer.Encoding;
  res.Body = answer.Body;
  return res;
}

}  // namespace

void cachedPage(PageCache& cache, const Request& req, Reply reply, AnswerKey key,
                std::shared_ptr<const void> source, PageCaching caching,
                const std::function<std::shared_ptr<const std::string>()>& render,
                std::string_view contentType, const std::vector<Header>& alsoSent) {
  key.Target = req.Path;
  if (!req.RawQuery.empty()) key.Target.append("?").append(req.RawQuery);
  key.Encoding = chooseCoding(req);
  const auto make = [&] {
    return makeAnswer(key.Encoding, caching == PageCaching::Revalidated, render());
  };
  const auto waiter = [&]() -> ResponseCache::Then {
    return [reply = std::make_shared<Reply>(std::move(reply)), caching,
            noneMatch = std::string(req.header("If-None-Match")), contentType,
            alsoSent](const std::shared_ptr<const CachedAnswer>& answer) {
      // A making that failed failed this request as well: the reply's end answers 500.
      if (answer) reply->send(responseOf(*answer, caching, noneMatch, contentType, alsoSent));
    };
  };
  // By reference: a std::function holding the lambdas themselves would allocate on every hit.
  const std::shared_ptr<const CachedAnswer> answer =
      cache.Answers.get(key, std::move(source), std::cref(make), std::cref(waiter));
  if (!answer) return;  // sent once made
  reply.send(responseOf(*answer, caching, req.header("If-None-Match"), contentType, alsoSent));
}
