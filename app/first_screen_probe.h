#pragma once
// For the start-up benchmark: with UPDATER_EXIT_ON_FIRST_SCREEN=1 the program ends as soon as its
// first screen has been painted, through the ordinary end-of-program request.
#include <QObject>

#include "platform/platform.h"

namespace app {

class FirstScreenProbe : public QObject {
 public:
  explicit FirstScreenProbe(platform::Platform& platform) : platform_(platform) {}
  // Watches the whole application when the environment asks for it.
  void installIfRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  platform::Platform& platform_;
  bool fired_ = false;
};

}  // namespace app
