#include "version.h"

// The build defines the version on this file alone, so that a new commit recompiles only it.
std::string_view packageVersion() { return PELLOMAR_PACKAGE_VERSION; }
