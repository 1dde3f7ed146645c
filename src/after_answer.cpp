#include "after_answer.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMostWaiting = 16;

struct Queue {
  std::vector<std::function<void()>> Work;
  ~Queue() { run(); }
  void run() {
    // A piece of work may queue more; that runs in this same call.
    while (!Work.empty()) {
      std::vector<std::function<void()>> now = std::move(Work);
      Work.clear();
      for (auto& work : now) work();
    }
  }
};

thread_local Queue queue;

}  // namespace

void afterAnswer(std::function<void()> work) {
  if (queue.Work.size() >= kMostWaiting) queue.run();
  queue.Work.push_back(std::move(work));
}

void runAfterAnswer() { queue.run(); }
