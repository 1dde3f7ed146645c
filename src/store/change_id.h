// The numbers of changes to the store, which saves are asked to hold.
#pragma once

#include <cstdint>

// Numbers the changes to db, from 1 up; 0 stands before the first.
using ChangeID = std::uint64_t;
