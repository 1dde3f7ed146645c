// Reading a setting from the environment, for the start sequences of the two programs (the
// server and pellomar-admin), which are the only places that read it.
#pragma once

#include <string>

// The variable's value, or fallback when it is unset or empty.
std::string envOr(const char* name, const std::string& fallback);
