// Placeholder until this unit is built.
#include "store/db.h"

std::mutex dbMu;
DB db;
Error loadDB() { return {}; }
Error saveDB() { return {}; }
std::shared_ptr<const DB> dbSnapshot() { return std::make_shared<DB>(); }
