// Letter case of ASCII only, for protocol words (header names, media types, data-file keys) whose
// case does not count; names and texts of people go through unicode.h instead.
#pragma once

#include <string>
#include <string_view>

// text with A-Z made a-z; every other byte as it is.
std::string lowerASCII(std::string_view text);

// Whether a and b are equal once A-Z are made a-z.
bool equalsNoCaseASCII(std::string_view a, std::string_view b);

// text without the blanks and tabs at either end (HTTP's optional whitespace).
std::string_view trimBlanks(std::string_view text);
