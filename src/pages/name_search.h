// The name search of the dashboard and the public page.
#pragma once

#include <string>
#include <string_view>

class NameSearch {
 public:
  // q as entered, trimmed.
  explicit NameSearch(std::string_view q);

  // The form of a name that matches() compares, made once per name and kept with its row.
  static std::string comparable(std::string_view name);

  // Whether the lower-cased name contains the lower-cased search text; always for an empty one.
  // comparableName is what comparable() made of the name.
  bool matches(std::string_view comparableName) const;

 private:
  std::string key_;
};
