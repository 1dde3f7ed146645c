// Placeholder until this page is built.
#include "pages/public_list.h"

Response handlePublic(Request&) { return statusOnly(501); }
