// The form actions of the report workflow; each ends in a redirect.
#pragma once

#include "server/http.h"

struct App;

void handleReport(App& app, Request& req, Reply reply);
void handleConfirm(App& app, Request& req, Reply reply);
void handleReasonAdd(App& app, Request& req, Reply reply);
void handleReasonDelete(App& app, Request& req, Reply reply);
Response handleDelete(App& app, Request& req);
