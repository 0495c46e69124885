#pragma once
// A program run for the scan and update tests: the headless platform with a scripted user, the real
// transport and command forms over the emulated bus, the built-in catalogue, an image file in a
// private working directory, and the main dialog with its start-up state set directly (the start-up
// screens are not part of these tests).
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/drive_select_dlg.h"
#include "run/main_ids.h"
#include "run/services.h"
#include "emulator/emulated_bus.h"
#include "image/firmware_image.h"
#include "image/synthetic_image.h"
#include "platform/headless/headless_platform.h"
#include "res/catalogue.h"
#include "scsi/commands.h"
#include "scsi/transport.h"
#include "tests/support/real_machine_bus.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_user.h"
#include "tests/support/transcript_lines.h"

namespace rig {

// CDBs as the transcript writes them.
namespace cdb {
inline const std::string kTestUnitReady = "00 00 00 00 00 00";
inline const std::string kInquiry = "12 00 00 00 20 00";
inline const std::string kStatusQuery = "CB 00 00 00 00 00 00 00 00 00";
inline const std::string kMechanismStatus = "BD 00 00 00 00 00 00 00 00 08 00 00";
inline const std::string kPreparation = "BD 00 55 50 44 54 45 00 00 00 00 00";
inline const std::string kRevisionRead = "BC 00 00 04 FF C8 00 04 00 00 00 00";
inline const std::string kStateRead90 = "BC 00 00 00 00 90 00 02 00 00 00 00";
inline const std::string kStateRead91 = "BC 00 00 00 00 91 00 02 00 00 00 00";
inline const std::string kSwitchOn = "FE 01 00 00 00 00 00 00 00 00 00 00";
inline const std::string kSwitchOff = "FE 00 00 00 00 00 00 00 00 00 00 00";
inline const std::string kSelfTest = "1D 04 00 00 00 00";
inline const std::string kAllowRemoval = "1E 00 00 00 00 00";
}  // namespace cdb

using platform::Json;
using platform::UserInput;

inline UserInput command(int id) { return {UserInput::Command, id}; }
inline UserInput enter() { return {UserInput::Enter, 0}; }
inline UserInput escape() { return {UserInput::Escape, 0}; }

void writeImage(const std::vector<std::uint8_t>& bytes);
// The firmware an emulated drive takes for images of the class.
emulator::ImageKind driveKindOf(image::ImageClass c);
// "The Nth command with this opcode ends so"; a CHECK CONDITION with this additional sense code.
emulator::FaultRule fault(std::uint8_t opcode, std::uint32_t occurrence, emulator::Outcome outcome);
emulator::Outcome checkCondition(std::uint8_t asc);
std::vector<std::uint8_t> imageOf(image::ImageClass c, std::string version = "2KQ9");

// The main dialog with the start-up state that the initialisation would have left, then the scan.
class MainDialog : public app::CDriveSelectDlg {
 public:
  MainDialog(run::Services& s, image::ImageClass c, int language)
      : app::CDriveSelectDlg(s), class_(c), language_(language) {}
  bool found = false;

 protected:
  bool initDialogEvent() override;

 private:
  image::ImageClass class_;
  int language_;
};

struct Rig {
  test_support::ScratchDir dir;  // the working directory: the image file lives there
  test_support::ScriptedUser script;
  platform::headless::HeadlessPlatform platform{script};
  std::ostringstream out;
  emulator::EmulatedBus bus{platform.clock()};
  // The drives as the program meets them: the emulated bus's own answers, unless a test makes them a
  // real machine's (no synthetic image taken, a drive held by another program).
  testing_bus::RealMachineBus machine{bus};
  scsi::Transport transport{machine, platform};
  scsi::MainCommands mainCommands{transport};
  scsi::TransferCommands transferCommands{transport};
  res::Catalogue catalogue = res::Catalogue::builtIn();
  run::Services services{platform, transport, mainCommands, transferCommands, catalogue};

  Rig();

  // Writes an image of the class. The built-in rows never give the preparation class (the
  // identification wants KV730 where the class wants row 150's product), so for it the catalogue's
  // image product row admits row 150's product.
  void image(image::ImageClass c, std::string version = "2KQ9");

  // Runs the main dialog modally to its end; the dialog stays for inspection.
  std::unique_ptr<MainDialog> run(image::ImageClass c, int language = res::kLanguageEnglish);
  MainDialog* current = nullptr;

  // The user picks list entry `row` and presses Update; `mark` receives the transcript position at
  // that moment, so that what the Update command sends can be told from the scan.
  void pressUpdate(std::size_t* mark = nullptr, int row = 0, std::function<void()> before = {});

  // The transcript so far, parsed; the run may still be going.
  const std::vector<Json>& lines() const;
  std::vector<Json> events(const std::string& ev) const;
  // Every CDB sent, as hex text, from the line whose index is `from` on.
  std::vector<std::string> cdbs(std::size_t fromLine = 0) const;
  std::size_t lineCount() const { return lines().size(); }
  std::vector<std::string> messageBoxes() const;
  // The controls of a screen as it opened.
  Json opened(const std::string& screen) const;
  // The drive list as it stood last (screen opening or any later change).
  std::vector<std::string> driveList() const;
  std::vector<std::string> screensOpened() const;

 private:
  mutable test_support::TranscriptLines<Json> read_;
};

}  // namespace rig
