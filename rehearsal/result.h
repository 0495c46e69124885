#pragma once
// What tooling code that can fail gives back: the value, or the first problem found. The rehearsal
// code and the command-line tools above it share this one shape, so a caller handles every failure
// the same way: std::get_if<Error> and print its text().
#include <string>
#include <variant>

namespace rehearsal {

// What went wrong, and where when the place is kept apart from the message: a JSON path such as
// /steps/3/click, a command-line option such as --size, a file. Empty when the message says it.
struct Error {
  std::string path;
  std::string message;
  std::string text() const { return path.empty() ? message : path + ": " + message; }
};

template <class T>
using Result = std::variant<T, Error>;

// The value of a step that gives nothing back but its success.
struct Done {};

}  // namespace rehearsal
