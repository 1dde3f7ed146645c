/*
 * Builds the answer for a change that memory holds but the data file does not yet.
 */
#include "pages/not_saved.h"

#include "pages/html.h"
#include "pages/layout.h"

Response notSavedPage() {
  SafeHTML body;
  body << "<h1>Nicht gespeichert</h1>\n"
          "<p>Die Änderung ist noch nicht gespeichert: Sie bleibt im Speicher und wird mit der "
          "nächsten Speicherung geschrieben, die gelingt.</p>\n"
          "<p><a href=\"/\">⬅ Zurück</a></p>\n"_html;
  Response res = htmlPage(renderDocument("Nicht gespeichert · Meldesystem", Shell::MeCard, body));
  // Set after htmlPage has built the answer, so the status replaces the one it chose.
  res.Status = 503;
  return res;
}
