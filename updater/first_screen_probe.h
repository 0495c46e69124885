#pragma once
// For the start-up benchmark: with UPDATER_EXIT_ON_FIRST_SCREEN=1 (on the emulated bus) the program ends as soon as its
// first screen has been painted, through the ordinary end-of-program request; with
// UPDATER_FIRST_SCREEN_STAMP=FILE it writes the moment of that paint to FILE.
#include <QObject>
#include <string>

#include "platform/platform.h"

namespace updater {

class FirstScreenProbe : public QObject {
 public:
  explicit FirstScreenProbe(platform::Platform& platform) : platform_(platform) {}
  // Watches the whole application when asked to end at the first screen (`exit`, a test on the
  // emulated bus) or the environment asks for the stamp.
  void installIfRequested(bool exit);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  platform::Platform& platform_;
  bool exit_ = false;
  std::string stampPath_;
  bool fired_ = false;
};

}  // namespace updater
