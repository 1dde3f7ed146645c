// Writing whole buffers to a descriptor, which one write(2) may do only in part.
#pragma once

#include <span>
#include <string_view>

// Writes all of pieces to fd in order, in as few writev calls as IOV_MAX allows, again after an
// interruption by a signal. 0, or the errno value of the write that failed (an unknown first part
// may then have been written). A pipe or socket whose reader is gone gives EPIPE: the SIGPIPE
// this raises, which would end the process, is held back in the calling thread meanwhile and taken.
int writeAll(int fd, std::span<const std::string_view> pieces);
