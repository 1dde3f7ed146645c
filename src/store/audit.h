// The audit log: newest first, capped, saved with the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "store/records.h"
#include "store/store.h"

inline constexpr std::size_t kAuditCap = 5000;

// The action vocabulary, complete.
inline constexpr std::string_view kActionLogin = "login";
inline constexpr std::string_view kActionLogout = "logout";
inline constexpr std::string_view kActionReport = "report";
inline constexpr std::string_view kActionReportSkip = "report_skip";
inline constexpr std::string_view kActionConfirm = "confirm";
inline constexpr std::string_view kActionConfirmDenied = "confirm_denied";
inline constexpr std::string_view kActionDelete = "delete";
inline constexpr std::string_view kActionReasonAdd = "reason_add";
inline constexpr std::string_view kActionReasonAddFailed = "reason_add_failed";
inline constexpr std::string_view kActionReasonDelete = "reason_delete";
inline constexpr std::string_view kActionReasonDeleteFailed = "reason_delete_failed";
inline constexpr std::string_view kActionUserCreate = "user_create";
inline constexpr std::string_view kActionUserCreateFailed = "user_create_failed";
inline constexpr std::string_view kActionUserResetPW = "user_resetpw";
inline constexpr std::string_view kActionUserResetPWFailed = "user_resetpw_failed";
inline constexpr std::string_view kActionUserToggleAdmin = "user_toggle_admin";
inline constexpr std::string_view kActionUserToggleAdminFailed = "user_toggle_admin_failed";
inline constexpr std::string_view kActionUserDelete = "user_delete";
inline constexpr std::string_view kActionUserDeleteFailed = "user_delete_failed";
inline constexpr std::string_view kActionPWChange = "pw_change";
inline constexpr std::string_view kActionPWChangeFailed = "pw_change_failed";

// An entry timed now. ip is the client's address as the server found it (clientIP,
// server/access.h).
AuditEntry auditEntry(std::string_view actor, std::string_view action, std::string_view details,
                      std::string_view ip);

// Puts entry at the front of d.Audit, timed now, and cuts the list to kAuditCap; inside a change,
// so that the entry goes out in the same save as what it records, and under the store's lock, so
// that the log stays ordered by time.
void addAudit(DB& d, AuditEntry entry);

// Records one entry in store on its own and returns once it is saved, with every change made
// before it: the save's error, while the entry stays in memory for the next save.
Error appendAudit(Store& store, std::string_view actor, std::string_view action,
                  std::string_view details, std::string_view ip);

struct AuditRow {
  std::string When;  // long format, with seconds
  std::string Actor;
  std::string Action;
  std::string Details;
  std::string IP;
};

// The newest min(n, size) entries of state, newest first.
std::vector<AuditRow> recentAudit(const DB& state, std::size_t n);
