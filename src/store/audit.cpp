// Placeholder until this unit is built.
#include "store/audit.h"

void appendAudit(std::string_view, std::string_view, std::string_view, const Request&) {}
std::string clientIP(const Request&) { return {}; }
std::vector<AuditRow> recentAudit(std::size_t) { return {}; }
