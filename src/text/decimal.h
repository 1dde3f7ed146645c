// Reading signed decimal integers from form fields and cookies, where bad input must not fail.
#pragma once

#include <cstdint>
#include <string_view>

// text as a signed decimal 64-bit integer (an optional "+" or "-", then digits, nothing else).
// Text that is not such a number gives 0; a number beyond the range gives the nearest bound.
std::int64_t parseInt64(std::string_view text);
