// The terminal benchmark's yardstick: the smallest Qt Core program that shows a prompt on its
// terminal and waits for a key, as `updater --text` does once its first screen is up.
#include <QCoreApplication>
#include <unistd.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  static constexpr char kPrompt[] = "\n> ";
  if (::write(1, kPrompt, sizeof kPrompt - 1) < 0) return 1;
  char key = 0;
  return ::read(0, &key, 1) < 0 ? 1 : 0;
}
