// The one HTML writer. Markup can only come from a literal ("..."_html); every other text is
// escaped (& < > " ') as it is appended, so escaping twice or not at all cannot happen.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/html_escape.h"

// Markup written by us, never from input: only the _html literal makes one.
class Markup {
 public:
  constexpr std::string_view view() const { return text_; }

 private:
  friend constexpr Markup operator""_html(const char* text, std::size_t size);
  constexpr explicit Markup(std::string_view text) : text_(text) {}
  std::string_view text_;
};

constexpr Markup operator""_html(const char* text, std::size_t size) {
  return Markup(std::string_view(text, size));
}

class SafeHTML {
 public:
  SafeHTML& operator<<(Markup markup) {
    html_ += markup.view();
    return *this;
  }
  SafeHTML& operator<<(std::string_view text) {
    appendEscaped(html_, text);
    return *this;
  }
  SafeHTML& operator<<(const SafeHTML& part) {
    html_ += part.html_;
    return *this;
  }
  SafeHTML& operator<<(const char*) = delete;         // say which you mean: _html or text
  SafeHTML& operator<<(std::integral auto) = delete;  // format numbers first

  const std::string& str() const& { return html_; }
  std::string str() && { return std::move(html_); }
  void reserve(std::size_t n) { html_.reserve(n); }

 private:
  std::string html_;
};
