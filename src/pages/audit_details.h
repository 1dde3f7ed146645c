// The details of audit entries as the audit tables show them. Most details hold at most one name,
// at their end, where the table cell ends it; the failures of account actions put the account's
// name before the error text, and that name is isolated.
#pragma once

#include <string>
#include <string_view>

#include "pages/html.h"

// The details of a failed action on the account name: the name, ": " and the error text.
std::string accountFailureDetails(std::string_view name, std::string_view error);

// Appends the details of an entry of action. For a failure of an account action the text up to
// its last ": " is isolated: the whole name, also when the name itself holds ": ".
void appendAuditDetails(SafeHTML& out, std::string_view action, std::string_view details);
