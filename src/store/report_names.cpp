#include "store/report_names.h"

#include <functional>
#include <memory>
#include <string>

#include "text/unicode.h"

namespace {

// Equal for names equal under simple case folding; an equal key is then checked by name.
std::size_t keyOf(std::string_view name) { return std::hash<std::string>{}(foldSimple(name)); }

}  // namespace

bool ReportNames::contains(const List<Report>& reports, std::string_view name) {
  const std::size_t key = keyOf(name);
  kept_ = valuesPerRecord(reports, kept_, [](const Report& report) { return keyOf(report.Name); });
  for (const auto& [chunk, keys] : kept_) {
    for (std::size_t i = 0; i < keys->size(); ++i) {
      if ((*keys)[i] == key && equalFoldSimple((*chunk)[i]->Name, name)) return true;
    }
  }
  return false;
}
