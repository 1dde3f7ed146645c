// Placeholder until this unit is built.
#include "server/http_server.h"

Error serveHTTP(const std::string&, RequestHandler) { return Error::fail("not built"); }
