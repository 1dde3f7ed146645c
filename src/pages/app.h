// What the server holds while it runs: the store and what is kept beside it in memory only. main
// makes one and hands it to every handler; a test makes its own.
#pragma once

#include <utility>

#include "auth/crypto.h"
#include "auth/login_limiter.h"
#include "pages/dashboard.h"
#include "pages/list_rows.h"
#include "pages/public_list.h"
#include "pages/reset_notes.h"
#include "pages/response_cache.h"
#include "server/session_cookie.h"
#include "store/audit_budget.h"
#include "store/store.h"
#include "store/users.h"

// The audit budgets of the entries that their senders can cause at will.
struct AuditBudgets {
  AuditBudget Logins;            // failed and refused logins
  AuditBudget AnonymousLogouts;  // logouts without a session
  MemberBudgets Members;         // each member's requests that change nothing
};

struct App {
  // The limiter's key is derived from the cookie's, so it is as secret and as lasting.
  // saverClock: the store's (Store::Store), the steady clock's when null.
  explicit App(SessionCookieSettings cookie, SaverClock* saverClock = nullptr)
      : Cookie(std::move(cookie)),
        Store(systemFileOps(), ::Store::kSaveRetryInterval, saverClock),
        Limiter(hmacSHA256(Cookie.Key, "login throttle")) {}

  const SessionCookieSettings Cookie;
  ::Store Store;  // loaded by main before serving
  // The first-start check's outcome for the login page: set by main before serving.
  SetupInfo Setup;
  LoginLimiter Limiter;  // of logins and own password changes alike
  AuditBudgets Budgets;
  ::ResetNotes ResetNotes;
  ResponseCache Pages{256, 32 << 20};  // answers, bytes
  // The report list's rows as admins, other members and /public show them.
  RowsPerList<ReportRowHTML> AdminRows;
  RowsPerList<ReportRowHTML> MemberRows;
  RowsPerList<SafeHTML> PublicRows;
};
