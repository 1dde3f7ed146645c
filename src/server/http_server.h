// The HTTP/1.1 server: accepts connections on an address and hands each request to a handler.
#pragma once

#include <functional>
#include <string>

#include "server/http.h"
#include "store/error.h"

using RequestHandler = std::function<Response(Request&)>;

// Listens on address ("host:port", empty host for all interfaces) and serves until an error
// ends serving; returns that error (for example an address in use). Each connection is served
// concurrently with all others.
Error serveHTTP(const std::string& address, RequestHandler handler);
