// The start sequence of the server.
#include <sys/resource.h>

#include <string>

#include "auth/crypto.h"
#include "log.h"
#include "pages/app.h"
#include "pages/layout.h"
#include "program_start.h"
#include "routes.h"
#include "server/http_server.h"
#include "server/session_cookie.h"
#include "store/store.h"
#include "store/users.h"

namespace {

// Many idle keep-alive clients each hold a descriptor; allow as many as the hard limit does.
void raiseOpenFilesLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

constexpr ProgramUsage kUsage = {
    .Program = "pellomar",
    .Line = "Aufruf: pellomar [--help | --version]\n",
    .Help =
        "Ohne Argument startet der Server; eingestellt wird er über die Umgebungsvariablen\n"
        "DATA_FILE, COOKIE_NAME, APP_SECRET, ADDR, ADMIN_USER und ADMIN_PASS.\n"
        "Handbuch: man pellomar, /usr/share/doc/pellomar\n",
};

}  // namespace

int main(int argc, char** argv) {
  // Nothing is read, created or bound for an argument.
  if (argc > 1) return answerOtherArguments(argc, argv, kUsage);
  const std::string dataFile = envOr("DATA_FILE", "data.json");
  SessionCookieSettings cookie{.Name = envOr("COOKIE_NAME", "session"),
                               .Key = envOr("APP_SECRET", "")};
  // An invalid name would make every login look successful while no cookie can be set.
  if (!isHTTPToken(cookie.Name)) {
    fatal("COOKIE_NAME ist kein gültiger Cookie-Name: " + cookie.Name);
  }
  if (cookie.Key.empty()) {
    Result<std::string> random = randomBytes(32);
    if (!random.ok()) fatal(random.error().text());
    cookie.Key = std::move(random.value());
  }

  // Lives until the process ends, with every thread that serves from it.
  App app(std::move(cookie));
  if (Error err = app.Store.load(dataFile); !err.ok()) fatal(err.text());
  // Bound before the first account is made, so that a busy address creates none; listening
  // begins only once the start's lines are written.
  Result<BoundAddress> bound = bindHTTP(envOr("ADDR", ":8080"));
  if (!bound.ok()) fatal(bound.error().text());
  // An empty ADMIN_PASS asks for a generated password.
  Result<SetupInfo> admin =
      ensureAdmin(app.Store, envOr("ADMIN_USER", "admin"), envOr("ADMIN_PASS", ""));
  if (!admin.ok()) fatal(admin.error().text());
  app.Setup = std::move(admin.value());

  raiseOpenFilesLimit();
  logLine("Server läuft auf " + bound.value().address());
  ServerLimits limits;
  limits.AnswerHeaders = securityHeaders();
  const Error err = serveHTTP(
      std::move(bound.value()),
      [&app](Request& req, Reply reply) { routeRequest(app, req, std::move(reply)); }, limits);
  fatal(err.text());
}
