#include "pages/response_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

AnswerKey keyFor(const void* source, std::string target) {
  AnswerKey key;
  key.Source = source;
  key.Target = std::move(target);
  return key;
}

std::shared_ptr<const CachedAnswer> answerOf(std::size_t bytes) {
  auto answer = std::make_shared<CachedAnswer>();
  answer->Body = std::make_shared<const std::string>(bytes, 'x');
  return answer;
}

TEST(ResponseCache, TellsAnswersApartByEveryPartOfTheKey) {
  ResponseCache cache(16, 1 << 20);
  const auto source = std::make_shared<int>(0);
  const AnswerKey base = keyFor(source.get(), "/");
  const auto kept = answerOf(10);
  cache.insert(base, source, kept);
  EXPECT_EQ(cache.find(base), kept);

  AnswerKey other = base;
  other.Viewer = "bob";
  AnswerKey admin = base;
  admin.Admin = true;
  AnswerKey query = base;
  query.Target = "/?q=a";
  AnswerKey minute = base;
  minute.Minute = 1;
  AnswerKey coded = base;
  coded.Encoding = Coding::Gzip;
  const auto elsewhere = std::make_shared<int>(0);
  const AnswerKey otherSource = keyFor(elsewhere.get(), "/");
  for (const AnswerKey& key : {other, admin, query, minute, coded, otherSource}) {
    EXPECT_EQ(cache.find(key), nullptr) << key.Viewer << key.Target << key.Minute;
  }
}

TEST(ResponseCache, DropsTheLeastRecentlyUsedBeyondItsBounds) {
  const auto source = std::make_shared<int>(0);
  {
    ResponseCache cache(3, 1 << 20);
    for (const char* target : {"/a", "/b", "/c"})
      cache.insert(keyFor(source.get(), target), source, answerOf(1));
    ASSERT_NE(cache.find(keyFor(source.get(), "/a")), nullptr);  // now the most recent
    cache.insert(keyFor(source.get(), "/d"), source, answerOf(1));
    EXPECT_EQ(cache.entries(), 3u);
    EXPECT_NE(cache.find(keyFor(source.get(), "/a")), nullptr);
    EXPECT_EQ(cache.find(keyFor(source.get(), "/b")), nullptr);
    EXPECT_NE(cache.find(keyFor(source.get(), "/c")), nullptr);
    EXPECT_NE(cache.find(keyFor(source.get(), "/d")), nullptr);
  }
  {
    ResponseCache cache(100, 8000);
    for (const char* target : {"/a", "/b", "/c"})
      cache.insert(keyFor(source.get(), target), source, answerOf(400));
    cache.insert(keyFor(source.get(), "/d"), source, answerOf(1000));  // an eighth: kept
    EXPECT_EQ(cache.bytes(), 2200u);
    cache.insert(keyFor(source.get(), "/e"), source, answerOf(1001));  // more: not kept
    EXPECT_EQ(cache.find(keyFor(source.get(), "/e")), nullptr);
    for (int i = 0; i < 10; ++i)
      cache.insert(keyFor(source.get(), "/f" + std::to_string(i)), source, answerOf(1000));
    EXPECT_LE(cache.bytes(), 8000u);
    EXPECT_EQ(cache.entries(), 8u);
    EXPECT_EQ(cache.find(keyFor(source.get(), "/a")), nullptr);
    EXPECT_NE(cache.find(keyFor(source.get(), "/f9")), nullptr);
  }
}

TEST(ResponseCache, AnAnswerGoesWithItsSourceAndAReplacedOneCountsNoMore) {
  ResponseCache cache(16, 1 << 20);
  auto old = std::make_shared<int>(0);
  const void* oldAddress = old.get();
  cache.insert(keyFor(oldAddress, "/"), old, answerOf(100));
  const std::weak_ptr<int> watched = old;
  old.reset();
  EXPECT_FALSE(watched.expired());  // the entry keeps its source, so the address stays taken
  EXPECT_NE(cache.find(keyFor(oldAddress, "/")), nullptr);

  const auto current = std::make_shared<int>(1);
  cache.insert(keyFor(current.get(), "/"), current, answerOf(100));
  cache.insert(keyFor(current.get(), "/"), current, answerOf(50));
  EXPECT_TRUE(watched.expired());  // nothing else held it: dropped at the next insert
  EXPECT_EQ(cache.find(keyFor(oldAddress, "/")), nullptr);
  EXPECT_EQ(cache.entries(), 1u);
  EXPECT_EQ(cache.bytes(), 50u);
}

}  // namespace
