// The health path for monitoring: whether the data file takes the changes.
#pragma once

#include <string_view>

#include "server/http.h"

struct App;

inline constexpr std::string_view kHealthOK = "ok";
inline constexpr std::string_view kHealthSaveFailing = "Speichern fehlgeschlagen";

// 200 "ok" while the last save succeeded, 503 "Speichern fehlgeschlagen" while saves fail; plain
// text, never cached. The error itself goes only to the log, which already has it.
Response handleHealth(App& app, Request& req);
