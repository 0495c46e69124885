#pragma once
// Whether a message bus answers at all, found out within a time limit. A bus daemon that is stopped or
// hangs still takes connections but never answers, and the D-Bus library waits for its greeting for
// ever once it connects; so the inhibitor connects only to a bus that answered here.
#include <string>

namespace platform::qt {

enum class BusState {
  Answers,  // it answered the first line of a connection (or its transport is not one tried here)
  Absent,   // nothing listens at the address
  Silent,   // something listens but said nothing within the time limit
};

// `address` as D-Bus writes them: "unix:path=/run/user/1000/bus", "unix:abstract=…", several separated
// by ';' (the first that answers counts). Only Unix sockets are tried; others count as answering.
BusState probeBus(const std::string& address, int timeoutMs);

}  // namespace platform::qt
