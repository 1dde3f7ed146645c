// Work that waits until the request a thread serves has been answered: clean-up that nothing in
// the answer depends on, taken off the time the client waits.
#pragma once

#include <functional>

// Queues work on this thread. It must not throw. On a thread that queues more than a few without
// an answer in between (a test, start-up), the older ones run first, so nothing piles up.
void afterAnswer(std::function<void()> work);

// Runs what this thread has queued; the server calls it once an answer is handed to its
// connection. What no call runs is run when the thread ends.
void runAfterAnswer();
