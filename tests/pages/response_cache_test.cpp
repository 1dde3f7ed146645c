#include "pages/response_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// The key holds only the source's address and does not keep it alive; the shared pointer passed to
// get does that for a kept entry.
AnswerKey keyFor(const void* source, std::string target) {
  AnswerKey key;
  key.Source = source;
  key.Target = std::move(target);
  return key;
}

// The body has exactly the given number of bytes, which is what the cache's byte count is checked
// against.
std::shared_ptr<const CachedAnswer> answerOf(std::size_t bytes) {
  auto answer = std::make_shared<CachedAnswer>();
  answer->Body = std::make_shared<const std::string>(bytes, 'x');
  return answer;
}

// Keeps answer for key unless one is kept already.
void put(ResponseCache& cache, const AnswerKey& key, std::shared_ptr<const void> source,
         std::shared_ptr<const CachedAnswer> answer) {
  (void)cache.get(key, std::move(source), [&] { return answer; });
}

// The answer kept for key, or null; keeps nothing.
std::shared_ptr<const CachedAnswer> kept(ResponseCache& cache, const AnswerKey& key) {
  // The function passed to get runs only on a miss, so made tells whether the key was found. On a
  // miss it returns null, which is not kept, so looking has no lasting effect.
  bool made = false;
  const auto answer = cache.get(key, nullptr, [&] {
    made = true;
    return std::shared_ptr<const CachedAnswer>();
  });
  return made ? nullptr : answer;
}

TEST(ResponseCache, TellsAnswersApartByEveryPartOfTheKey) {
  ResponseCache cache(16, 1 << 20);
  const auto source = std::make_shared<int>(0);
  const AnswerKey base = keyFor(source.get(), "/");
  const auto answer = answerOf(10);
  put(cache, base, source, answer);
  EXPECT_EQ(kept(cache, base), answer);

  AnswerKey other = base;
  other.Viewer = "bob";
  AnswerKey query = base;
  query.Target = "/?q=a";
  AnswerKey minute = base;
  minute.Minute = 1;
  AnswerKey coded = base;
  coded.Encoding = Coding::Gzip;
  const auto elsewhere = std::make_shared<int>(0);
  const AnswerKey otherSource = keyFor(elsewhere.get(), "/");
  for (const AnswerKey& key : {other, query, minute, coded, otherSource}) {
    EXPECT_EQ(kept(cache, key), nullptr) << key.Viewer << key.Target << key.Minute;
  }
}

TEST(ResponseCache, DropsTheLeastRecentlyUsedBeyondItsBounds) {
  const auto source = std::make_shared<int>(0);
  {
    ResponseCache cache(3, 1 << 20);
    for (const char* target : {"/a", "/b", "/c"})
      put(cache, keyFor(source.get(), target), source, answerOf(1));
    ASSERT_NE(kept(cache, keyFor(source.get(), "/a")), nullptr);  // now the most recent
    put(cache, keyFor(source.get(), "/d"), source, answerOf(1));
    EXPECT_NE(kept(cache, keyFor(source.get(), "/a")), nullptr);
    EXPECT_EQ(kept(cache, keyFor(source.get(), "/b")), nullptr);
    EXPECT_NE(kept(cache, keyFor(source.get(), "/c")), nullptr);
    EXPECT_NE(kept(cache, keyFor(source.get(), "/d")), nullptr);
  }
  {
    ResponseCache cache(100, 8000);
    for (const char* target : {"/a", "/b", "/c"})
      put(cache, keyFor(source.get(), target), source, answerOf(400));
    put(cache, keyFor(source.get(), "/d"), source, answerOf(1000));  // an eighth: kept
    for (const char* target : {"/a", "/b", "/c", "/d"})
      EXPECT_NE(kept(cache, keyFor(source.get(), target)), nullptr) << target;
    put(cache, keyFor(source.get(), "/e"), source, answerOf(1001));  // more: not kept
    EXPECT_EQ(kept(cache, keyFor(source.get(), "/e")), nullptr);
    for (int i = 0; i < 10; ++i)
      put(cache, keyFor(source.get(), "/f" + std::to_string(i)), source, answerOf(1000));
    // 8000 bytes hold the last eight: the others went, the least recently used first.
    for (const char* target : {"/a", "/b", "/c", "/d", "/f0", "/f1"})
      EXPECT_EQ(kept(cache, keyFor(source.get(), target)), nullptr) << target;
    for (int i = 2; i < 10; ++i)
      EXPECT_NE(kept(cache, keyFor(source.get(), "/f" + std::to_string(i))), nullptr) << i;
  }
}

TEST(ResponseCache, AnAnswerGoesOnceNothingElseHoldsItsSource) {
  ResponseCache cache(16, 1 << 20);
  auto old = std::make_shared<int>(0);
  const void* oldAddress = old.get();
  put(cache, keyFor(oldAddress, "/"), old, answerOf(100));
  const std::weak_ptr<int> watched = old;
  old.reset();
  EXPECT_FALSE(watched.expired());  // the entry keeps its source, so the address stays taken
  EXPECT_NE(kept(cache, keyFor(oldAddress, "/")), nullptr);

  const auto current = std::make_shared<int>(1);
  put(cache, keyFor(current.get(), "/"), current, answerOf(50));
  EXPECT_TRUE(watched.expired());  // nothing else held it: dropped at the next insert
  EXPECT_EQ(kept(cache, keyFor(oldAddress, "/")), nullptr);
  EXPECT_NE(kept(cache, keyFor(current.get(), "/")), nullptr);
}

// Requests that miss the same key at once each make an answer, but the one kept first is what all
// of them send, so that they share its bytes. A making that fails keeps nothing.
TEST(ResponseCache, RequestsMissingTheSameKeyAtOnceSendTheAnswerKeptFirst) {
  ResponseCache cache(16, 1 << 20);
  const auto source = std::make_shared<int>(0);
  const AnswerKey key = keyFor(source.get(), "/");
  const auto first = answerOf(10);
  const auto late = answerOf(20);
  std::atomic<bool> making = false;
  std::atomic<bool> keptFirst = false;
  std::shared_ptr<const CachedAnswer> sentLate;
  std::thread slow([&] {
    sentLate = cache.get(key, source, [&] {
      making = true;
      while (!keptFirst) std::this_thread::yield();
      return late;
    });
  });
  while (!making) std::this_thread::yield();
  EXPECT_EQ(cache.get(key, source, [&] { return first; }), first);
  keptFirst = true;
  slow.join();
  EXPECT_EQ(sentLate, first);
  EXPECT_EQ(kept(cache, key), first);

  const AnswerKey failing = keyFor(source.get(), "/failing");
  EXPECT_THROW(
      (void)cache.get(failing, source,
                      []() -> std::shared_ptr<const CachedAnswer> { throw std::bad_alloc(); }),
      std::bad_alloc);
  EXPECT_EQ(kept(cache, failing), nullptr);
  put(cache, failing, source, late);
  EXPECT_EQ(kept(cache, failing), late);
}

// Loop threads look up and insert at once while sources come and go; the bounds hold after (and the
// thread sanitizer sees every access).
TEST(ResponseCache, ServesManyThreadsAtOnce) {
  ResponseCache cache(8, 4000);
  std::vector<std::shared_ptr<int>> sources;
  for (int i = 0; i < 4; ++i) sources.push_back(std::make_shared<int>(i));
  const auto keyOf = [&](int i) {
    return keyFor(sources[static_cast<std::size_t>(i % 4)].get(), "/" + std::to_string(i % 16));
  };
  // How many answers the cache holds, and their bytes.
  const auto held = [&] {
    std::pair<std::size_t, std::size_t> found;
    for (int i = 0; i < 16; ++i) {
      if (const auto answer = kept(cache, keyOf(i))) {
        ++found.first;
        found.second += answer->Body->size();
      }
    }
    return found;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const auto passing = std::make_shared<int>(i);  // gone before the next insert
        put(cache, keyFor(passing.get(), "/passing"), passing, answerOf(50));
        put(cache, keyOf(i + t), sources[static_cast<std::size_t>((i + t) % 4)],
            answerOf(static_cast<std::size_t>(100 + i % 300)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const auto [entries, bytes] = held();
  EXPECT_GT(entries, 0u);
  EXPECT_LE(entries, 8u);
  EXPECT_LE(bytes, 4000u);
}

}  // namespace
