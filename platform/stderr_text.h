#pragma once
// Text from outside the program (a drive's answer, a file or folder name, a message box's detail) as
// it may go to standard error: a terminal shows it, it does not act on it.
#include <string>
#include <string_view>

namespace platform {

// Every control character (C0, DEL and the C1 range U+0080 to U+009F) and every byte that is not
// part of a UTF-8 character reads "?", as on the terminal screens; everything else stays as it is.
std::string stderrText(std::string_view text);

}  // namespace platform
