// Placeholder until this page is built.
#include "pages/dashboard.h"

Response handleIndex(Request&) { return statusOnly(501); }
