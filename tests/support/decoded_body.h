// Decoding response bodies in tests, with the libraries' own decoders.
#pragma once

#include <string>
#include <string_view>

// body decoded from the Content-Encoding token coding ("gzip", "br", or "" / "identity" for
// none); "(undecodable)" when it is not of that coding.
std::string decodedBody(std::string_view body, std::string_view coding);
