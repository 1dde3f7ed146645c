#include "pages/health.h"

#include <memory>
#include <string>

#include "pages/app.h"
#include "pages/html.h"
#include "pages/layout.h"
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

Response notSavedPage() {
  SafeHTML body;
  body << "<h1>Nicht gespeichert</h1>\n"
          "<p>Die Änderung ist noch nicht gespeichert: Sie bleibt im Speicher und wird mit der "
          "nächsten Speicherung geschrieben, die gelingt.</p>\n"
          "<p><a href=\"/\">⬅ Zurück</a></p>\n"_html;
  Response res = htmlPage(renderDocument("Nicht gespeichert · Meldesystem", Shell::MeCard, body));
  res.Status = 503;
  return res;
}
