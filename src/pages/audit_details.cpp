#include "pages/audit_details.h"

#include <algorithm>
#include <iterator>

#include "pages/layout.h"
#include "store/audit.h"

namespace {

// The actions whose details accountFailureDetails makes.
constexpr std::string_view kAccountFailures[] = {
    kActionUserResetPWFailed, kActionUserToggleAdminFailed, kActionUserDeleteFailed};

constexpr std::string_view kSeparator = ": ";

}  // namespace

std::string accountFailureDetails(std::string_view name, std::string_view error) {
  std::string details(name);
  details += kSeparator;
  details += error;
  return details;
}

void appendAuditDetails(SafeHTML& out, std::string_view action, std::string_view details) {
  const std::size_t nameEnd = details.rfind(kSeparator);
  if (nameEnd == std::string_view::npos ||
      std::ranges::find(kAccountFailures, action) == std::end(kAccountFailures)) {
    out << details;
    return;
  }
  out << isolated(details.substr(0, nameEnd)) << details.substr(nameEnd);
}
