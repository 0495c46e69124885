#pragma once
// `updater --history`: the record as a table, newest first, one row per update attempt.
#include <iosfwd>
#include <vector>

#include "record/record_file.h"

namespace record {

// `entries` oldest first, as stored.
void printHistory(const std::vector<Json>& entries, std::ostream& out);

}  // namespace record
