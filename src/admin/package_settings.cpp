// Written by hand: systemd's reader of these files is internal to it, and no library in Debian
// reads them by its rules.
#include "admin/package_settings.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <regex>

namespace {

constexpr std::string_view kBlanks = " \t\n\r";
constexpr std::string_view kLineEnds = "\n\r";

bool isOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// The value that starts at text[at], up to the end of its line; at ends past that line end (or
// past the text). Quotes open a piece only where no unquoted character came before; an unquoted
// value, which then runs to the line end, loses its trailing blanks unless escaped.
std::string readValue(std::string_view text, std::size_t& at) {
  std::string value;
  bool unquoted = false;
  std::size_t kept = 0;  // the unquoted value's size without its trailing blanks
  while (at < text.size()) {
    const char c = text[at++];
    if (isOneOf(c, kLineEnds)) break;
    if (c == '\\') {
      if (at < text.size() && !isOneOf(text[at], kLineEnds)) value += text[at];
      ++at;
      unquoted = true;
      kept = value.size();
    } else if (unquoted || (!isOneOf(c, kBlanks) && c != '\'' && c != '"')) {
      unquoted = true;
      value += c;
      if (!isOneOf(c, kBlanks)) kept = value.size();
    } else if (c == '\'') {
      const std::size_t end = std::min(text.find('\'', at), text.size());
      value += text.substr(at, end - at);
      at = end + 1;
    } else if (c == '"') {
      while (at < text.size() && text[at] != '"') {
        const char inner = text[at++];
        if (inner != '\\') {
          value += inner;
        } else if (at < text.size()) {
          // \" \\ \` \$ stand for the second character, a backslash and a line end for nothing.
          const char escaped = text[at++];
          if (!isOneOf(escaped, "\"\\`$\n")) value += '\\';
          if (escaped != '\n') value += escaped;
        }
      }
      ++at;
    }
  }
  if (unquoted) value.resize(kept);
  return value;
}

}  // namespace

std::map<std::string, std::string> parseEnvironmentFile(std::string_view text) {
  static const std::regex kVariableName("[A-Za-z_][A-Za-z0-9_]*");
  std::map<std::string, std::string> assignments;
  std::size_t at = 0;
  while (at < text.size()) {
    if (isOneOf(text[at], kBlanks)) {
      ++at;
    } else if (isOneOf(text[at], "#;")) {
      while (at < text.size() && !isOneOf(text[at], kLineEnds)) at += text[at] == '\\' ? 2 : 1;
    } else {
      // The first character belongs to the name, even a "=".
      const std::size_t end = std::min(text.find_first_of("=\n\r", at + 1), text.size());
      std::string_view name = text.substr(at, end - at);
      name = name.substr(0, name.find_last_not_of(kBlanks) + 1);
      at = end + 1;
      if (end == text.size() || text[end] != '=') continue;
      std::string value = readValue(text, at);
      if (std::regex_match(name.begin(), name.end(), kVariableName)) {
        assignments[std::string(name)] = std::move(value);
      }
    }
  }
  return assignments;
}

std::string dataFileWithoutSetting(const std::optional<std::string>& packageSettings) {
  if (!packageSettings) return "data.json";
  const std::map<std::string, std::string> settings = parseEnvironmentFile(*packageSettings);
  const auto given = settings.find("DATA_FILE");
  const bool unset = given == settings.end() || given->second.empty();
  return (std::filesystem::path("/var/lib/pellomar") / (unset ? "data.json" : given->second))
      .string();
}
