#pragma once
// Time for the Qt windows: real time, or a virtual clock for rehearsals. Either way a pause keeps the
// windows painting and throws away what the user does meanwhile.
#include <QElapsedTimer>
#include <QObject>
#include <cstdint>

#include "platform/clock.h"

namespace platform::qt {

// While one exists, mouse, key, wheel, touch and close-box input to any window of the program is
// dropped (not kept for later): a window that waits takes no input.
class InputDropper : public QObject {
 public:
  InputDropper();
  ~InputDropper() override;
  InputDropper(const InputDropper&) = delete;
  InputDropper& operator=(const InputDropper&) = delete;
  static bool isUserInput(const QEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Paints what is due, delivers timers and sockets, and drops user input.
void pumpWithoutInput();

class QtClock : public Clock {
 public:
  // `inner` null: real time. Otherwise time is inner's (a virtual clock in rehearsals).
  explicit QtClock(Clock* inner = nullptr);
  std::uint64_t nowMs() const override;
  void sleep(std::uint32_t ms) override;
  void idle() override;
  bool isVirtual() const override { return inner_ && inner_->isVirtual(); }
  // Moves virtual time on without painting (a due timer is about to fire).
  void advance(std::uint32_t ms);

 private:
  Clock* inner_;
  QElapsedTimer elapsed_;
};

}  // namespace platform::qt
