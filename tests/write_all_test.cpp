#include "write_all.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool brokenPipeIn(const sigset_t& set) { return sigismember(&set, SIGPIPE) == 1; }

// Every piece arrives in order, also past what one writev takes (IOV_MAX pieces).
TEST(WriteAll, WritesEveryPieceInOrder) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::vector<std::string_view> pieces(3000, "ab");
  std::string expected;
  for (const std::string_view piece : pieces) expected += piece;
  ASSERT_EQ(writeAll(ends[1], pieces), 0);
  close(ends[1]);
  std::string got(expected.size() + 1, '\0');
  std::size_t size = 0;
  for (ssize_t n = 1; n > 0; size += static_cast<std::size_t>(n)) {
    n = read(ends[0], got.data() + size, got.size() - size);
    if (n < 0) n = 0;
  }
  close(ends[0]);
  got.resize(size);
  EXPECT_EQ(got, expected);
}

// A reader gone away gives EPIPE, not the end of the process, and the thread's signal mask is
// as before, with no SIGPIPE left pending that would strike once the thread lets it in.
TEST(WriteAll, AReaderGoneIsAnErrorAndLeavesNoSignalBehind) {
  for (const bool heldBefore : {false, true}) {
    sigset_t pipeOnly;
    sigset_t before;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ASSERT_EQ(pthread_sigmask(heldBefore ? SIG_BLOCK : SIG_UNBLOCK, &pipeOnly, &before), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const std::string_view lost[] = {"lost"};
    EXPECT_EQ(writeAll(ends[1], lost), EPIPE);
    close(ends[1]);
    sigset_t now;
    sigset_t pending;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &now), 0);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(brokenPipeIn(now), heldBefore);
    EXPECT_FALSE(brokenPipeIn(pending)) << "held before: " << heldBefore;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
  }
}

}  // namespace
