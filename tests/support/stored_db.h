// The store as the real binary left it in its data file, for tests that check what a request
// changed after its answer has arrived.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "store/records.h"
#include "support/server_process.h"

Result<DB> storedDB(const ServerProcess& server);

// How many audit entries have that action.
std::size_t auditCount(const DB& db, std::string_view action);

// The names of the accounts in the data file at path, in its order; none when it is missing.
std::vector<std::string> storedUserNames(const std::string& path);
