// Runs the current test once more, alone, in a child process that a wrapper command puts into
// namespaces of its own (for example "unshare -m"), so that what the test sets up there stays
// there. The inner run finds marker in its environment.
#pragma once

#include <string>

struct IsolatedRun {
  std::string SkipReason;  // non-empty when the wrapper cannot be used (not root, not permitted)
  int Status = 0;          // exit status of the inner run
  std::string Output;      // its stdout and stderr
};

// The inner run is `<wrapper> sh -c '<setup> && exec <this test>'`; setup may be empty. A skip
// inside counts as a failure: the wrapper worked, so the test must run.
IsolatedRun rerunCurrentTestIn(const std::string& wrapper, const std::string& setup,
                               const char* marker);
