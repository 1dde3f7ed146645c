// The form actions of the report workflow; each ends in a redirect.
#pragma once

#include "server/http.h"

Response handleReport(Request& req);
Response handleConfirm(Request& req);
Response handleReasonAdd(Request& req);
Response handleReasonDelete(Request& req);
Response handleDelete(Request& req);
