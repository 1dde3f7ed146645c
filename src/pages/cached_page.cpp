#include "pages/cached_page.h"

#include <utility>

#include "auth/crypto.h"
#include "server/compress.h"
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

}  // namespace

Response cachedPage(PageCache& cache, const Request& req, AnswerKey key,
                    std::shared_ptr<const void> source, PageCaching caching,
                    const std::function<std::shared_ptr<const std::string>()>& render,
                    std::string_view contentType) {
  key.Target = req.Path;
  if (!req.RawQuery.empty()) key.Target.append("?").append(req.RawQuery);
  key.Encoding = chooseCoding(req);
  const auto make = [&] {
    return makeAnswer(key.Encoding, caching == PageCaching::Revalidated, render());
  };
  Response res;
  std::shared_ptr<const CachedAnswer> answer =
      req.Waited ? ResponseCache::madeFor(*req.Waited, key) : nullptr;
  if (!answer) {
    // By reference: a std::function holding the lambda itself would allocate on every hit.
    answer = cache.Answers.get(key, std::move(source), std::cref(make),
                               req.MayAnswerLater ? &res.Later : nullptr);
  }
  if (res.Later) return res;

  if (caching == PageCaching::Revalidated) {
    res.Headers.push_back({"ETag", answer->ETag});
    res.Headers.push_back({"Cache-Control", "max-age=0, must-revalidate, s-maxage=1"});
    if (noneMatchHits(req.header("If-None-Match"), answer->ETag)) {
      res.Status = 304;
      markCoding(res, Coding::Identity);  // Vary only: a 304 names no coding
      return res;
    }
  }
  res.Headers.push_back({"Content-Type", std::string(contentType)});
  markCoding(res, answer->Encoding);
  res.Body = answer->Body;
  return res;
}
