// Finished answers of the dashboard, /public and /public.json, kept once per coding and shared by
// every response that sends them. Bounded by entries and bytes: the least recently used goes
// first, and one whose source only the cache holds goes at the next insert, since no request can
// ask for it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mutex.h"
#include "server/http.h"

// What tells two answers apart. Source is the address of what the page was made from (a snapshot,
// or a value derived from one), which the entry keeps alive, so the address is not reused.
struct AnswerKey {
  const void* Source = nullptr;
  std::string Viewer;        // the user name; empty on open pages
  std::string Target;        // path and query as sent
  std::int64_t Minute = 0;   // the clock's minute on pages that show it, else 0
  bool SaveFailing = false;  // the dashboard's notice while saves fail
  Coding Encoding = Coding::Identity;

  bool operator==(const AnswerKey&) const = default;
};

struct CachedAnswer {
  std::shared_ptr<const std::string> Body;
  Coding Encoding = Coding::Identity;  // of Body: identity when compressing failed
  std::string ETag;  // strong, from the identity bytes and the coding; empty when not sent
};

class ResponseCache {
 public:
  ResponseCache(std::size_t maxEntries, std::size_t maxBytes);

  using Make = std::function<std::shared_ptr<const CachedAnswer>()>;
  // The answer kept for key; on a miss, the one make() returns, kept with source, the owner of
  // key.Source, unless a request that missed at the same time kept one first: then that one, so
  // that all share its bytes. An answer over an eighth of the bytes, or a null one, is not kept.
  std::shared_ptr<const CachedAnswer> get(const AnswerKey& key, std::shared_ptr<const void> source,
                                          const Make& make) EXCLUDES(mu_);

 private:
  struct KeyHash {
    std::size_t operator()(const AnswerKey& key) const;
  };
  struct Entry {
    AnswerKey Key;
    std::shared_ptr<const void> Source;
    std::shared_ptr<const CachedAnswer> Answer;
  };
  using Order = std::list<Entry>;  // most recently used first

  // The kept answer, now the most recently used, or null.
  std::shared_ptr<const CachedAnswer> find(const AnswerKey& key) REQUIRES(mu_);
  // Moves it to dropped, to be freed after the lock.
  void erase(Order::iterator it, Order& dropped) REQUIRES(mu_);

  const std::size_t maxEntries_;
  const std::size_t maxBytes_;
  Mutex mu_;
  Order order_ GUARDED_BY(mu_);
  std::unordered_map<AnswerKey, Order::iterator, KeyHash> index_ GUARDED_BY(mu_);
  std::size_t bytes_ GUARDED_BY(mu_) = 0;
};

// How long a cached page may be kept by clients.
enum class PageCaching {
  Private,  // nothing added here (the route sends no-store)
  // ETag, and a Cache-Control that has browsers revalidate at every load while a shared cache
  // (the proxy) may keep the answer for a second; 304 without a body on a matching tag.
  Revalidated,
};

// The answer to req: the kept answer for key (Target and Encoding filled in from req) or the page
// render() makes, coded as req accepts, with contentType, alsoSent and the coding in
// Response::Coded. contentType: a constant. Callers pass std::cref(render), as this passes make:
// a std::function that holds a lambda itself allocates on every request.
Response cachedPage(ResponseCache& cache, const Request& req, AnswerKey key,
                    std::shared_ptr<const void> source, PageCaching caching,
                    const std::function<std::shared_ptr<const std::string>()>& render,
                    std::string_view contentType = kContentTypeHTML,
                    const std::vector<Header>& alsoSent = {});
