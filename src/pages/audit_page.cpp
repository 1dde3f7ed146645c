// Placeholder until this page is built.
#include "pages/audit_page.h"

Response handleAudit(Request&) { return statusOnly(501); }
