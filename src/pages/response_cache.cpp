#include "pages/response_cache.h"

#include <utility>

#include "auth/crypto.h"
#include "server/content_coding.h"
#include "server/entity_tag.h"

std::size_t ResponseCache::KeyHash::operator()(const AnswerKey& key) const {
  // Answers that differ only in coding, minute or notice share a bucket: a few at most.
  return std::hash<const void*>()(key.Source) ^ std::hash<std::string>()(key.Viewer) * 31 ^
         std::hash<std::string>()(key.Target);
}

ResponseCache::ResponseCache(std::size_t maxEntries, std::size_t maxBytes)
    : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

std::shared_ptr<const CachedAnswer> ResponseCache::get(const AnswerKey& key,
                                                       std::shared_ptr<const void> source,
                                                       const Make& make) {
  {
    MutexLock lock(mu_);
    if (auto answer = find(key)) return answer;
  }
  std::shared_ptr<const CachedAnswer> answer = make();
  if (!answer || answer->Body->size() > maxBytes_ / 8) return answer;
  Order dropped;  // old snapshots among them: freed after the lock
  MutexLock lock(mu_);
  if (auto kept = find(key)) return kept;
  for (auto it = order_.begin(); it != order_.end();) {
    const auto next = std::next(it);
    if (it->Source.use_count() == 1) erase(it, dropped);
    it = next;
  }
  const std::size_t size = answer->Body->size();
  while (!order_.empty() && (order_.size() >= maxEntries_ || bytes_ + size > maxBytes_)) {
    erase(std::prev(order_.end()), dropped);
  }
  order_.push_front(Entry{key, std::move(source), answer});
  index_.emplace(key, order_.begin());
  bytes_ += size;
  return answer;
}

std::shared_ptr<const CachedAnswer> ResponseCache::find(const AnswerKey& key) {
  const auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, found->second);
  return found->second->Answer;
}

void ResponseCache::erase(Order::iterator it, Order& dropped) {
  bytes_ -= it->Answer->Body->size();
  index_.erase(it->Key);
  dropped.splice(dropped.end(), order_, it);
}

namespace {

// With a tag only when it is sent: hashing a dashboard would cost about as much as its coding.
std::shared_ptr<const CachedAnswer> makeAnswer(Coding coding, bool tagged,
                                               std::shared_ptr<const std::string> identity) {
  SHA256 digest;
  if (tagged) digest.update(*identity);
  auto answer = std::make_shared<CachedAnswer>();
  answer->Body = std::move(identity);
  if (coding != Coding::Identity) {
    if (Result<std::string> coded = compress(*answer->Body, coding); coded.ok()) {
      digest.update(codingToken(coding));
      answer->Body = std::make_shared<const std::string>(std::move(coded.value()));
      answer->Encoding = coding;
    }
  }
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

Response cachedPage(ResponseCache& cache, const Request& req, AnswerKey key,
                    std::shared_ptr<const void> source, PageCaching caching,
                    const std::function<std::shared_ptr<const std::string>()>& render,
                    std::string_view contentType, const std::vector<Header>& alsoSent) {
  key.Target = req.Path;
  if (!req.RawQuery.empty()) key.Target.append("?").append(req.RawQuery);
  key.Encoding = chooseCoding(req);
  const auto make = [&] {
    return makeAnswer(key.Encoding, caching == PageCaching::Revalidated, render());
  };
  const std::shared_ptr<const CachedAnswer> answer =
      cache.get(key, std::move(source), std::cref(make));
  return responseOf(*answer, caching, req.header("If-None-Match"), contentType, alsoSent);
}
