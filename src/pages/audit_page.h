// The full audit log for every member, and the details of entries as the audit tables show them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pages/html.h"
#include "server/http.h"
#include "store/audit.h"

struct App;

// How many of the newest entries the page lists.
inline constexpr std::size_t kAuditPageRows = 1000;

void handleAudit(App& app, Request& req, Reply reply);

// The page for user with rows as given, newest first. Pure: no store, no clock.
std::string renderAuditPage(std::string_view user, const std::vector<AuditRow>& rows);

// The details of a failed action on the account name: the name, ": " and the error text.
std::string accountFailureDetails(std::string_view name, std::string_view error);

// The table of rows (newest first) in a scrolling region named by the heading of headingID: time,
// action and details, and with full also the user and the address.
void appendAuditTable(SafeHTML& out, Markup headingID, const std::vector<AuditRow>& rows,
                      bool full);

// Appends the details of an entry of action. Most hold at most one name, at their end, where the
// cell ends it; for a failure of an account action the text up to its last ": " is the name
// (which may itself hold ": "), and it is isolated.
void appendAuditDetails(SafeHTML& out, std::string_view action, std::string_view details);
