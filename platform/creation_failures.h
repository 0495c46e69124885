#pragma once
// Which creations of a resource (the timed wait's event) fail, for rehearsals and tests: the next n of
// them (or every one), and chosen ones by their number over the run.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {

class CreationFailures {
 public:
  // The next `count` creations fail (negative: every one from now on; 0: none).
  void failNext(int count) { next_ = count; }
  // The nth creation of the run (1-based, failed ones counted too) fails.
  void failNumber(std::uint64_t n) { numbers_.push_back(n); }
  // Counts one creation; true when it is to fail.
  bool fails() {
    ++made_;
    if (std::find(numbers_.begin(), numbers_.end(), made_) != numbers_.end()) return true;
    if (next_ < 0) return true;
    if (next_ > 0) {
      --next_;
      return true;
    }
    return false;
  }

 private:
  int next_ = 0;
  std::vector<std::uint64_t> numbers_;
  std::uint64_t made_ = 0;
};

}  // namespace platform
