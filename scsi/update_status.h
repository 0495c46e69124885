#pragma once
// UpdateStatus: the one byte that carries the outcome of an update. Changes are reported to an
// observer (the transcript).
#include <cstdint>
#include <functional>

namespace scsi {

class UpdateStatus {
 public:
  std::uint8_t value() const { return value_; }
  void set(std::uint8_t v) {
    if (v != value_) {
      value_ = v;
      if (observer_) observer_(v);
    }
  }
  void setObserver(std::function<void(std::uint8_t)> observer) { observer_ = std::move(observer); }

 private:
  std::uint8_t value_ = 0;
  std::function<void(std::uint8_t)> observer_;
};

}  // namespace scsi
