// The answer to a change that is in effect but not yet in the data file, because its save failed.
#pragma once

#include "error.h"
#include "server/http.h"

// 503 with a short page saying the change is kept in memory and written by the next save that
// succeeds. No redirect, so the browser does not show the change as done.
Response notSavedPage();

// done when saved is ok, otherwise notSavedPage().
Response unlessNotSaved(const Error& saved, Response done);
