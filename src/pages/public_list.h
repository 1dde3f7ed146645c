// The public list of confirmed entries, open to everyone.
#pragma once

#include "server/http.h"

Response handlePublic(Request& req);
