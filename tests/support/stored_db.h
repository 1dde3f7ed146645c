// The store as the real binary left it in its data file, for tests that check what a request
// changed after its answer has arrived.
#pragma once

#include <cstddef>
#include <string_view>

#include "error.h"
#include "store/records.h"
#include "support/server_process.h"

Result<DB> storedDB(const ServerProcess& server);

// How many audit entries have that action.
std::size_t auditCount(const DB& db, std::string_view action);
