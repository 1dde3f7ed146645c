#include "pages/health.h"

#include <gtest/gtest.h>

#include <string>

#include "routes.h"
#include "store/store.h"
#include "support/requests.h"
#include "support/store_fixture.h"

namespace {

class Health : public AppTest {};

void expectHealth(App& app, unsigned status, std::string_view body, const char* when) {
  for (const char* method : {"GET", "HEAD"}) {
    Request req = makeRequest(method, "/healthz");
    const Response res = routed(app, req);
    EXPECT_EQ(res.Status, status) << method << " " << when;
    EXPECT_EQ(res.body(), body) << method << " " << when;
    EXPECT_EQ(responseHeader(res, "Content-Type"), "text/plain; charset=utf-8") << when;
    EXPECT_EQ(responseHeader(res, "Cache-Control"), "no-store") << when;
  }
}

// Without a session, and telling only whether saves succeed: the error, with its path, stays in
// the log.
TEST_F(Health, FollowsTheLastSave) {
  expectHealth(app(), 200, kHealthOK, "after the load");
  takeDirectoryAway();
  EXPECT_FALSE(store().apply([](Draft& draft) { draft.write().NextID = 9; }).ok());
  expectHealth(app(), 503, kHealthSaveFailing, "while saves fail");
  bringDirectoryBack();
  changeStore([](DB& db) { db.NextID = 10; });
  expectHealth(app(), 200, kHealthOK, "after a save that succeeded");
}

}  // namespace
