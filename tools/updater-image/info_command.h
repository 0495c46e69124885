#pragma once
#include <iosfwd>
#include <string>

namespace updater_image {

// Prints what the updater would make of the image file at `path`. Returns 0 when start-up would
// accept it, 1 when it would refuse it (or the file cannot be read).
int runInfo(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace updater_image
