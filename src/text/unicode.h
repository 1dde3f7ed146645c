// Unicode text helpers over UTF-8. A byte that is not part of a valid sequence counts as U+FFFD.
#pragma once

#include <string>
#include <string_view>

// Whether text is valid UTF-8.
bool isValidUTF8(std::string_view text);

// Removes Unicode White_Space at both ends.
std::string trimSpace(std::string_view text);

// Each character through the simple lower-case mapping (one character to one).
std::string toLowerSimple(std::string_view text);

// Each character through simple case folding, so "ß" and "ss" stay different.
std::string foldCaseSimple(std::string_view text);

// Whether a and b are equal under simple case folding, character by character.
bool equalFoldSimple(std::string_view a, std::string_view b);
