#include "pages/audit_page.h"

#include <gtest/gtest.h>

#include "store/audit.h"

TEST(AuditDetails, IsolatesTheNameThatTheErrorTextFollows) {
  const struct {
    std::string_view Action, Details, Want;
  } cases[] = {
      {kActionUserResetPWFailed, "\u202eeve: nicht gefunden",
       "<bdi>\u202eeve</bdi>: nicht gefunden"},
      {kActionUserToggleAdminFailed, "a<b: letzter Admin darf nicht entfernt werden",
       "<bdi>a&lt;b</bdi>: letzter Admin darf nicht entfernt werden"},
      {kActionUserDeleteFailed, "a: b: nicht gefunden", "<bdi>a: b</bdi>: nicht gefunden"},
      // Elsewhere a name stands last or alone, and its cell ends it.
      {kActionReport, "ID 3 · \u202eevil", "ID 3 · \u202eevil"},
      {kActionReportSkip, "Duplikat: a: b", "Duplikat: a: b"},
      {kActionUserDelete, "\u202eeve", "\u202eeve"},
      {kActionLogin, "Gesperrt: 37 Versuche", "Gesperrt: 37 Versuche"},
      {kActionUserDeleteFailed, "no separator", "no separator"},
  };
  for (const auto& c : cases) {
    SafeHTML out;
    appendAuditDetails(out, c.Action, c.Details);
    EXPECT_EQ(out.str(), c.Want) << c.Action << ": " << c.Details;
  }
  EXPECT_EQ(accountFailureDetails("a: b", "nicht gefunden"), "a: b: nicht gefunden");
}
