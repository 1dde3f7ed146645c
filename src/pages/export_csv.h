// The register as a CSV file for a team's spreadsheet.
#pragma once

#include <cstdint>
#include <string>

#include "server/http.h"
#include "store/records.h"

struct App;

// The whole register as an attachment "pellomar-YYYYMMDD.csv" (today, local time), UTF-8 with a
// byte order mark, from the current snapshot.
Response handleExportCSV(App& app, Request& req);

// The file's bytes: the byte order mark, a header row, then one row per report in stored order
// (the dashboard's): ID, name, status, reporter, time, confirmer, time (both empty unless
// confirmed), and the reasons, one a line, "text — author · time". Times in the server's local
// zone as "YYYY-MM-DD HH:MM".
std::string exportCSV(const DB& db);

// The file name for a download at now (Unix seconds).
std::string exportFileName(std::int64_t now);
