// The form actions of the report workflow; each ends in a redirect.
#pragma once

#include "server/http.h"

struct App;

Response handleReport(App& app, Request& req);
Response handleConfirm(App& app, Request& req);
Response handleReasonAdd(App& app, Request& req);
Response handleReasonDelete(App& app, Request& req);
Response handleDelete(App& app, Request& req);
