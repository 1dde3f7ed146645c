// Placeholder until this page is built.
#include "pages/report_actions.h"

Response handleReport(Request&) { return statusOnly(501); }
Response handleConfirm(Request&) { return statusOnly(501); }
Response handleReasonAdd(Request&) { return statusOnly(501); }
Response handleReasonDelete(Request&) { return statusOnly(501); }
Response handleDelete(Request&) { return statusOnly(501); }
