// A sealed body holds exactly its bytes, and nothing can change them while responses send them.
#include "server/sealed_body.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

TEST(SealedBody, HoldsItsBytesAndRefusesEveryChange) {
  const std::string bytes(100'000, 'x');
  SealedBodies bodies;
  const std::shared_ptr<const SealedBody> sealed = bodies.make(bytes);
  ASSERT_NE(sealed, nullptr);
  EXPECT_EQ(sealed->size(), bytes.size());
  std::string back(bytes.size() + 1, '\0');
  EXPECT_EQ(::pread(sealed->fd(), back.data(), back.size(), 0), static_cast<ssize_t>(bytes.size()));
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);

  EXPECT_EQ(::pwrite(sealed->fd(), "y", 1, 0), -1);
  EXPECT_NE(::ftruncate(sealed->fd(), 10), 0);
  EXPECT_NE(::ftruncate(sealed->fd(), 200'000), 0);
  struct stat st {};
  ASSERT_EQ(::fstat(sealed->fd(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(bytes.size()));
}

// Each body holds a descriptor, which the connection cap counts on: beyond the bound there are
// none of one maker's, and a place comes free when a body goes, also after its maker.
TEST(SealedBody, NoMoreThanItsBoundExistAtOnce) {
  SealedBodies bodies;
  std::vector<std::shared_ptr<const SealedBody>> held;
  while (held.size() <= SealedBody::kMostOpen) {
    std::shared_ptr<const SealedBody> body = bodies.make("x");
    if (!body) break;
    held.push_back(std::move(body));
  }
  EXPECT_EQ(held.size(), SealedBody::kMostOpen);
  EXPECT_EQ(bodies.make("x"), nullptr);
  held.pop_back();
  EXPECT_NE(bodies.make("x"), nullptr);

  std::shared_ptr<const SealedBody> outliving;
  {
    SealedBodies gone;
    outliving = gone.make("x");
  }
  ASSERT_NE(outliving, nullptr);
  outliving.reset();  // gives its place back to a count that its maker no longer holds
}
