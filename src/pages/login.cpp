// Placeholder until this page is built.
#include "pages/login.h"

Response handleLogin(Request&) { return statusOnly(501); }
Response handleLogout(Request&) { return statusOnly(501); }
