// Writing a whole buffer to a descriptor, which one write(2) may do only in part.
#pragma once

#include <string_view>

// Writes all of bytes to fd, again after an interruption by a signal. 0, or the errno value of
// the write that failed (then an unknown first part may have been written).
int writeAll(int fd, std::string_view bytes);
