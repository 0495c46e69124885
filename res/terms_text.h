#pragma once
// The terms of use shown before an update. Plain single-byte text, one paragraph per line,
// lines separated by "\r\n", no terminating zero: the stored size is the length of the text.
#include <string_view>

namespace res {

inline constexpr std::string_view kTermsOfUse =
    "TERMS OF USE\r\n"
    "Please read these terms before you update the firmware of your drive.\r\n"
    "1. This program and the firmware image it sends are provided for use with the supported drives "
    "only. You may use them to update drives that you own or are allowed to maintain.\r\n"
    "2. Updating firmware changes the permanent program of the drive. If the power fails, the cable "
    "is disturbed or the program is stopped during the update, the drive may no longer work.\r\n"
    "3. Before you start, save your work, close all other programs and remove any disc from the drive.\r\n"
    "4. The program is provided as it is, without warranty of any kind. The authors are not liable for "
    "any loss of data, damage to hardware or other harm arising from its use, to the extent the law "
    "allows.\r\n"
    "5. You may not modify, take apart or redistribute the firmware image except as the authors "
    "permit.\r\n"
    "If you accept these terms, choose the button to agree. Otherwise choose the button to cancel, and "
    "no change will be made to your drive.";

}  // namespace res
