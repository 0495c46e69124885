/*
 * Saves the variable's old value, changes it, and restores or unsets it on destruction.
 */
#include "tests/support/scoped_env.h"

#include <cstdlib>

namespace test_support {

// `name` is kept as a pointer, so its text must outlive the object.
ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    ::setenv(name_, saved_->c_str(), 1);
  } else {
    ::unsetenv(name_);
  }
}

}  // namespace test_support
