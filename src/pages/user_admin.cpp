// Placeholder until this page is built.
#include "pages/user_admin.h"

Response handleUsers(Request&) { return statusOnly(501); }
Response handleUserCreate(Request&) { return statusOnly(501); }
Response handleUserResetPW(Request&) { return statusOnly(501); }
Response handleUserToggleAdmin(Request&) { return statusOnly(501); }
Response handleUserDelete(Request&) { return statusOnly(501); }
