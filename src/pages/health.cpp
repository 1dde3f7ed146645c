#include "pages/health.h"

#include <memory>
#include <string>

#include "pages/app.h"
#include "store/store.h"

Response handleHealth(App& app, Request&) {
  const bool failing = app.Store.saveFailing();
  Response res;
  res.Status = failing ? 503 : 200;
  res.Headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  // A monitor must see each answer afresh; the path is open, so the route table adds none.
  res.Headers.push_back({"Cache-Control", "no-store"});
  res.Body = std::make_shared<const std::string>(failing ? kHealthSaveFailing : kHealthOK);
  return res;
}
