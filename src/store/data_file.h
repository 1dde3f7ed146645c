// The data file's text read into a DB; data_file_writer.h writes it.
#pragma once

#include <string_view>

#include "error.h"
#include "store/records.h"

// Reads the first JSON value of text; anything after it is ignored. Keys match fields whatever
// their letter case, unknown keys are ignored, missing keys leave zero values (NextID and NextRID
// included), a wrong type is an error. An empty text is an error.
Result<DB> parseDB(std::string_view text);
