// The pages kept in the response cache (the dashboard, /audit, /public, /public.json): each answer
// rendered once per source, viewer, target and coding, and its bytes shared by every response.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Sends reply the page for req: the kept answer for key (its Target and Encoding are filled in
// here from req) or, on a miss, the page render() makes (kept as it is for identity) encoded as
// req accepts and kept in cache with source, the owner of key.Source. The answer has
// contentType, alsoSent, and its coding named in Response::Coded. When another request is
// making that page meanwhile, reply is sent once it is made, from the thread that made it, with
// the page for the state the store had when req came (also when the store has changed since),
// and 500 when its making failed. contentType must outlive that: a constant.
void cachedPage(PageCache& cache, const Request& req, Reply reply, AnswerKey key,
                std::shared_ptr<const void> source, PageCaching caching,
                const std::function<std::shared_ptr<const std::string>()>& render,
                std::string_view contentType = kContentTypeHTML,
                const std::vector<Header>& alsoSent = {});
