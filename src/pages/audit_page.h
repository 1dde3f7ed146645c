// The full audit log for every member.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"
#include "store/audit.h"

struct App;

// How many of the newest entries the page lists.
inline constexpr std::size_t kAuditPageRows = 1000;

void handleAudit(App& app, Request& req, Reply reply);

// The page for user with rows as given, newest first. Pure: no store, no clock.
std::string renderAuditPage(std::string_view user, const std::vector<AuditRow>& rows);
