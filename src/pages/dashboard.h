// The dashboard: report form, recent audit events and every report.
#pragma once

#include "server/http.h"

Response handleIndex(Request& req);
