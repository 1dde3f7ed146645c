// The one HTML escaping function, below every layer that writes HTML: the pages' writer
// (pages/html.h) and the server's redirect body both use it.
#pragma once

#include <string>
#include <string_view>

// Appends text to out with & < > " ' escaped.
void appendEscaped(std::string& out, std::string_view text);
