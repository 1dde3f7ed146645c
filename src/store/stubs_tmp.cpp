// Placeholders until the store, auth and server units are built.
#include "auth/crypto.h"
#include "auth/password.h"
#include "auth/session.h"
#include "server/access.h"
#include "server/form.h"
#include "server/http_server.h"
#include "store/audit.h"
#include "store/data_file.h"
#include "store/db.h"
#include "store/users.h"
#include "text/url.h"

std::mutex dbMu;
DB db;
// A default Error means success, so loading, saving and the account changes below report success
// and leave db as it is.
Error loadDB() { return {}; }
Error saveDB() { return {}; }
// Builds a new empty DB on each call, apart from the db above: two calls return different
// pointers, and a change to db does not show here.
std::shared_ptr<const DB> dbSnapshot() { return std::make_shared<DB>(); }
std::string serializeDB(const DB&) { return {}; }
// Yields an empty DB as a success for any text, so a caller's error branch is not taken.
Result<DB> parseDB(std::string_view) { return DB{}; }
std::optional<User> getUser(std::string_view) { return std::nullopt; }
bool isAdmin(std::string_view) { return false; }
bool authenticate(std::string_view, std::string_view) { return false; }
Error createUser(std::string_view, std::string_view, bool) { return {}; }
Error setPassword(std::string_view, std::string_view) { return {}; }
Error setAdmin(std::string_view, bool) { return {}; }
Error deleteUser(std::string_view, std::string_view) { return {}; }
SetupInfo ensureAdmin() { return {}; }
std::string randomPassword(std::size_t) { return {}; }
void appendAudit(std::string_view, std::string_view, std::string_view, const Request&) {}
std::string clientIP(const Request&) { return {}; }
std::vector<AuditRow> recentAudit(std::size_t) { return {}; }
// Keeps the requested length: 3 gives "xxx", and 0 an empty string.
Result<std::string> randomBytes(std::size_t n) { return std::string(n, 'x'); }
bool isValidCookieName(std::string_view) { return true; }
std::optional<std::string> getSession(const Request&) { return std::nullopt; }
Handler withAuth(Handler h) { return h; }
std::string currentUser(const Request&) { return {}; }
bool requireAdmin(Response&, const Request&) { return true; }
// Fails, unlike the other functions here that return an Error, so a caller learns that nothing is
// being served.
Error serveHTTP(const std::string&, RequestHandler) { return Error::fail("not built"); }
// Returns the text unchanged, but as a string of its own that may outlive the view.
std::string escapeNonASCII(std::string_view t) { return std::string(t); }
std::string encodePath(std::string_view t) { return std::string(t); }
std::string cleanPath(std::string_view t) { return std::string(t); }
Response redirect(const Request&, std::string_view) { return {}; }
// Sets the status alone; the other fields keep the defaults of Response.
Response statusOnly(unsigned s) { Response r; r.Status = s; return r; }
Response htmlPage(std::string) { return {}; }
