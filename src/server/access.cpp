// Placeholder until this unit is built.
#include "server/access.h"

Handler withAuth(Handler h) { return h; }
std::string currentUser(const Request&) { return {}; }
bool requireAdmin(Response&, const Request&) { return true; }
