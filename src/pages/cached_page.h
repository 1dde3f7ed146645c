// The pages kept in the response cache (the dashboard, /audit, /public, /public.json): each answer
// rendered once per source, viewer, target and coding, and its bytes shared by every response.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pages/response_cache.h"
#include "server/http.h"

// The kept answers of these pages.
struct PageCache {
  static constexpr std::size_t kAnswers = 256;
  static constexpr std::size_t kBytes = 32 << 20;
  ResponseCache Answers{kAnswers, kBytes};
};

// How long a cached page may be kept by clients.
enum class PageCaching {
  Private,  // nothing added here (the route sends no-store)
  // ETag, and a Cache-Control that has browsers revalidate at every load while a shared cache
  // (the proxy) may keep the answer for a second; 304 without a body on a matching tag.
  Revalidated,
};

// The page for req: the kept answer for key (its Target and Encoding are filled in here from req)
// or, on a miss, the page render() makes (kept as it is for identity) encoded as req accepts and
// kept in cache with source, the owner of key.Source. Sends
// contentType, "Vary: Accept-Encoding" and the Content-Encoding. With req.MayAnswerLater, a page
// that another request is making meanwhile gives a Response with only Later set; asked again with
// req.Waited, it sends the page made meanwhile (for the state the store had when req came), also
// when the store has changed since.
Response cachedPage(PageCache& cache, const Request& req, AnswerKey key,
                    std::shared_ptr<const void> source, PageCaching caching,
                    const std::function<std::shared_ptr<const std::string>()>& render,
                    std::string_view contentType = kContentTypeHTML);
