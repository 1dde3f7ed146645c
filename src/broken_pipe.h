// A write to a pipe or socket whose reader is gone raises SIGPIPE, which ends the process unless
// it is held back. Sends on sockets say MSG_NOSIGNAL; the writes that cannot (sendfile, standard
// output) run in threads that hold the signal back, and take the one such a write raised.
#pragma once

// Holds SIGPIPE back in the calling thread from now on.
void holdBackBrokenPipe();

// Takes the SIGPIPE held back in the calling thread, if one is pending: after a write that failed
// with EPIPE. A standard signal is pending at most once.
void takeBrokenPipe();
