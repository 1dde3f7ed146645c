// Changing one's own password.
#pragma once

#include "server/http.h"

Response handleMe(Request& req);
