#pragma once
// Reading an update out of a rehearsal transcript: the commands to the selected drive as short names
// interleaved with the screens, pauses and message boxes around them, so that a whole update reads as
// one line such as "U U T U U [transfer U U T U U Px64 w3000 I I U U R91 D timer fire transfer] A".
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/rehearsal_fixture.h"

namespace scenarios {

using rehearsal::testing::Played;

// The short name of a CDB: U TEST UNIT READY, I INQUIRY, D SEND DIAGNOSTIC, A PREVENT ALLOW MEDIUM
// REMOVAL, M MECHANISM STATUS, T vendor status query, Q download preparation, S1/S0 maintenance switch,
// Rrev the revision read at 4FFC8h, R90/R91 the download-state read, P a page write. Any other bytes
// come back as "?" and the CDB text, so that a name stands for the exact bytes.
std::string commandName(const std::string& cdb);

// The run from the first opening of the main screen to the exit, as one line of tokens: the commands
// to adapter/target (a failed one with "/" and its ASC or request status), "wN" for a pause of N ms,
// "!e" / "!s" for a message box with the exclamation / stop icon, "[screen" and "screen]" for the
// transfer and result screens, "timer" and "fire" for the closing timer. Runs of one token are
// written once with "xN".
std::string updateLine(const Played& p, int adapter = 0, int target = 2);

// Commands sent with a time-out other than their form's (main form outside the transfer screen,
// transfer form inside it); page writes are left out. Empty when every command has its form's.
std::vector<std::string> wrongTimeouts(const Played& p);

// The progress position after each page write, in order.
std::vector<int> progressAfterEachPage(const Played& p);
// The progress position when the first CDB starting with `prefix` after the transfer screen opened
// was sent (-1 when there is none).
int progressAt(const Played& p, const std::string& prefix);
// The last progress position written.
int lastProgress(const Played& p);

// The value UpdateStatus last changed to (0 when it never changed).
int finalStatus(const Played& p);
// Texts of the message boxes in order.
std::vector<std::string> messages(const Played& p);
// Virtual time of the first line with this ev (and screen / action when given); 0 if none.
std::uint64_t timeOf(const Played& p, const std::string& ev, const std::string& screen = "",
                     const std::string& action = "");

}  // namespace scenarios
