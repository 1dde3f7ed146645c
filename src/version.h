// The package's version, 1.0.0+git<count>.<hash>, as the build computed it.
#pragma once

#include <string_view>

std::string_view packageVersion();
