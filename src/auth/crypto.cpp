// Placeholder until this unit is built.
#include "auth/crypto.h"

Result<std::string> randomBytes(std::size_t n) { return std::string(n, 'x'); }
