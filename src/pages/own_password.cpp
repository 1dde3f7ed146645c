// Placeholder until this page is built.
#include "pages/own_password.h"

Response handleMe(Request&) { return statusOnly(501); }
