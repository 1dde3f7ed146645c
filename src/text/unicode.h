// Unicode text helpers over UTF-8. A byte that is not part of a valid sequence counts as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

bool isValidUTF8(std::string_view text);

// Removes Unicode White_Space at both ends.
std::string trimSpace(std::string_view text);

// Whether text holds a control character (category Cc) or a bidirectional embedding, override or
// isolate control (U+202A..U+202E, U+2066..U+2069): what a stored name or reason may not contain.
// Other format characters (zero-width space, byte order mark, the directional marks) pass.
bool hasControlCharacter(std::string_view text);

// Each character through the simple lower-case mapping (one character to one).
std::string toLowerSimple(std::string_view text);

// Each character through simple case folding (one character to one, so "ß" and "ss" differ).
std::string foldSimple(std::string_view text);
bool equalFoldSimple(std::string_view a, std::string_view b);

// text when it has at most maxBytes bytes; otherwise its longest start that ends on a character
// boundary and leaves room for "…", followed by "…", at most maxBytes bytes in all. maxBytes must
// be at least 3 (the length of "…").
std::string cutToBytes(std::string_view text, std::size_t maxBytes);
