#include "pages/list_rows.h"

#include "text/unicode.h"

NameSearch::NameSearch(std::string_view q) : key_(comparable(q)) {}

std::string NameSearch::comparable(std::string_view name) { return toLowerSimple(name); }

bool NameSearch::matches(std::string_view comparableName) const {
  return key_.empty() || comparableName.find(key_) != std::string_view::npos;
}
