#pragma once
// What the next start tells the user of an update that began and never ended: which drive, when, how
// far it got and what to do, in the program's language, and the same in one line for standard error.
#include <string>

#include "record/record_file.h"

namespace record {

// The message box's text: Japanese when `japanese`, else English.
std::string interruptedText(const Json& entry, bool japanese);
// One line for standard error (without the program's prefix), naming the record.
std::string interruptedLine(const Json& entry, const std::string& recordPath);

// Fields of an entry as the table and the messages show them.
std::string driveText(const Json& entry);    // "KOLVAR KV930, SCSI Port0 ID2 (/dev/sg1, 1:0:2:0)"
std::string timeText(const std::string& iso);  // "2026-12-31 17:42:34 UTC"
std::string field(const Json& entry, const char* object, const char* key);

}  // namespace record
