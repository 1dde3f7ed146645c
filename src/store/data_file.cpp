// Placeholder until this unit is built.
#include "store/data_file.h"

std::string serializeDB(const DB&) { return {}; }
Result<DB> parseDB(std::string_view) { return DB{}; }
