// The full audit log for every member.
#pragma once

#include "server/http.h"

Response handleAudit(Request& req);
