#include "update/update_command.h"

#include <array>
#include <cstddef>
#include <optional>

#include "image/firmware_image.h"
#include "res/catalogue.h"
#include "run/drive_text.h"
#include "run/main_ids.h"
#include "update/download_guard.h"
#include "update/image_check.h"
#include "update/media_loop.h"
#include "update/result_dlg.h"
#include "update/transfer_dlg.h"
#include "update/update_record.h"

namespace update {

namespace {

constexpr std::uint32_t kUnexpectedAnswerPauseMs = 1000;

// How much of the identity the verification compares: the newer path is lenient, the override
// path (Shift+Alt) compares the whole name with its padding.
struct CompareLengths {
  std::size_t vendor;
  std::size_t product;
};
constexpr CompareLengths kNewerPath{4, 7};
constexpr CompareLengths kOverridePath{8, 8};

class MainMediaChecks : public MediaChecks {
 public:
  MainMediaChecks(platform::Dialog& dlg, run::Services& services, const run::ProgramState& state, std::uint8_t a,
                  std::uint8_t t)
      : dlg_(dlg), s_(services), language_(state.language), a_(a), t_(t), use512K_(state.image512K != 0) {}
  int unitReady() override { return s_.main.testUnitReady(a_, t_); }
  int trayQuery() override { return use512K_ ? s_.main.mechanismStatus(a_, t_) : s_.main.statusQuery(a_, t_); }
  bool askToCloseTray() override { return box(res::row::kCloseTrayJapanese, res::row::kCloseTrayEnglish); }
  bool askToRemoveMedium() override {
    if (!box(res::row::kRemoveMediumJapanese, res::row::kRemoveMediumEnglish)) return false;
    s_.transport.timedWait(kRemovalPauseMs);
    return true;
  }
  void unexpectedAnswer() override { s_.transport.timedWait(kUnexpectedAnswerPauseMs); }
  bool driveGone() override { return s_.transport.lastExecution().requestStatus == scsi::kStatusNoDevice; }
  bool quitRequested() override { return s_.platform.quitRequested(); }
  std::uint64_t nowMs() override { return s_.platform.clock().nowMs(); }

 private:
  bool box(int j, int e) {
    return dlg_.messageBox(res::fixed::kTitle, s_.catalogue.pair(j, e, language_), platform::Icon::Exclamation) ==
           platform::BoxAnswer::Ok &&
           !quitRequested();
  }
  platform::Dialog& dlg_;
  run::Services& s_;
  int language_;
  std::uint8_t a_, t_;
  bool use512K_;
};

// Reads the drive back and compares its revision and identity with rows 163, 161 and 162. Every
// comparison runs; a command that fails counts as a mismatch, so that a drive that did not answer
// never passes as updated on what the buffers still hold from the scan.
void verifyUpdate(run::Services& sv, run::ProgramState& s, std::uint8_t a, std::uint8_t t, CompareLengths lengths) {
  const res::Catalogue& cat = sv.catalogue;
  const auto mismatch = [&s] { s.updateStatus.set(scsi::kUpdateVerifyFailed); };

  if (s.image512K) sv.main.maintenanceSwitch(a, t, scsi::kMaintenanceOpcode, 1);
  const int readOk = sv.main.memoryRead(a, t, s.readBack);
  if (s.image512K) sv.main.maintenanceSwitch(a, t, scsi::kMaintenanceOpcode, 0);
  if (!readOk) mismatch();
  char expected[5];
  run::rowField(cat.text(res::row::kVerifyRevision), expected);
  char readBack[5] = {};
  for (std::size_t i = 0; i < 4; ++i) readBack[i] = static_cast<char>(s.readBack[i]);
  if (run::boundedCompare(expected, readBack, 4) != 0) mismatch();

  if (!sv.main.inquiry(a, t, s.inquiry)) mismatch();
  char vendor[9], product[9];
  run::rowField(cat.text(res::row::kVerifyVendor), vendor);
  run::rowField(cat.text(res::row::kVerifyProduct), product);
  const char* identity = reinterpret_cast<const char*>(s.inquiry);
  if (run::boundedCompare(vendor, identity + scsi::kInquiryVendor, lengths.vendor) != 0) mismatch();
  if (run::boundedCompare(product, identity + scsi::kInquiryProduct, lengths.product) != 0) mismatch();
}

std::optional<image::ImageClass> startUpClass(const run::ProgramState& s) {
  if (s.image512K) return image::ImageClass::Image512K;
  if (s.image256KPrep) return image::ImageClass::Image256KPrep;
  if (s.image256K) return image::ImageClass::Image256K;
  return std::nullopt;
}

// The result for the selected row, then the end of the program.
void showResult(run::Services& services, const run::ProgramState& s, int sel) {
  std::array<char, 4> newRevision{};
  for (std::size_t i = 0; i < 4; ++i) newRevision[i] = static_cast<char>(s.readBack[i]);
  std::array<char, 4> oldRevision{};
  for (std::size_t i = 0; i < 4; ++i) oldRevision[i] = s.revision[sel][i];
  {
    CResultDlg result(services, s.updateStatus, s.language, newRevision, oldRevision);
    result.doModal();
  }
  services.platform.setOutcome(s.updateStatus.value() == scsi::kUpdateOk ? platform::Outcome::Updated
                                                                          : platform::Outcome::UpdateFailed);
  services.platform.requestQuit(0);
}

}  // namespace

void runUpdateCommand(platform::Dialog& mainDialog, run::Services& services, run::ProgramState& s,
                      const std::function<void()>& rescan) {
  const res::Catalogue& cat = services.catalogue;
  platform::Platform& plat = services.platform;
  const auto box = [&](std::string_view text) {
    mainDialog.messageBox(res::fixed::kTitle, text, platform::Icon::Exclamation);
  };

  // Selection.
  s.updateStatus.set(scsi::kUpdateOk);
  const int sel = mainDialog.listSelection(run::main_ids::kDriveList);
  if (sel < 0 || sel >= s.driveCount) {
    box(cat.pair(res::row::kSelectDriveJapanese, res::row::kSelectDriveEnglish, s.language));
    return;
  }
  const std::uint8_t a = s.adapter[sel];
  const std::uint8_t t = s.target[sel];

  // The image's version, from an image that is still of the class start-up accepted. This snapshot is
  // the image decided on: the transfer sends nothing but these very bytes.
  image::FirmwareImage decided;
  std::string why;
  const image::OpenStatus opened = openImageAs(services, startUpClass(s), decided, &why);
  if (opened != image::OpenStatus::Ok) {
    reportImageFailure(mainDialog, services, opened, s.language, why);
    return;
  }
  const std::array<std::uint8_t, 4> version = decided.version();

  // Version decision.
  char imageVersion[5] = {};
  for (std::size_t i = 0; i < 4; ++i) imageVersion[i] = static_cast<char>(version[i]);
  CompareLengths lengths = kNewerPath;
  if (run::boundedCompare(imageVersion, s.revision[sel], 4) <= 0) {
    const platform::KeyState keys = plat.keyboard();
    if (!(keys.shift && keys.alt)) {
      plat.setOutcome(platform::Outcome::NothingToUpdate);
      box(cat.pair(res::row::kLatestJapanese, res::row::kLatestEnglish, s.language));
      mainDialog.setFocus(run::main_ids::kCancel);
      rescan();
      return;
    }
    lengths = kOverridePath;
  }
  // This drive is to be updated: what an earlier press of Update found (a drive already current) no
  // longer says how the run ends; until the update's own end, a cancel is the user's.
  plat.setOutcome(platform::Outcome::UserEnded);

  // The drive for this program alone before anything is asked of it; one that another holder has is
  // left alone, as after a cancel.
  DownloadGuard guard(services, a, t);
  if (std::string holder; !guard.claimDrive(holder)) {
    // Who holds the drive goes into the detail; the text stays as it is.
    mainDialog.messageBox(res::fixed::kTitle,
                          s.language == res::kLanguageJapanese ? res::fixed::kDriveBusyJapanese : res::fixed::kDriveBusy,
                          platform::Icon::Exclamation, holder);
    mainDialog.setFocus(run::main_ids::kCancel);
    rescan();
    return;
  }

  // The drive is the program's: from here on the attempt is in the update record.
  RecordedAttempt attempt(services, s, sel, decided);

  // No disc, tray closed. A drive gone meanwhile, or one that never gives a usable answer, ends the
  // update as failed: no transfer, no command. A prompt closed by the user is a cancel: back to the list.
  MainMediaChecks checks(mainDialog, services, s, a, t);
  switch (runMediaLoop(checks)) {
    case MediaLoopEnd::NoMedium:
      break;
    case MediaLoopEnd::Closed:
      attempt.end(record::Ending::Cancelled);
      // A program that is ending asks the bus nothing more.
      if (plat.quitRequested()) return;
      mainDialog.setFocus(run::main_ids::kCancel);
      rescan();
      return;
    case MediaLoopEnd::Stuck:
      plat.reportDetail(kUnexpectedAnswersDetail);
      [[fallthrough]];
    case MediaLoopEnd::DriveGone:
      s.updateStatus.set(scsi::kUpdateNoDevice);
      attempt.end(record::Ending::Finished);
      showResult(services, s, sel);
      return;
  }

  // The transfer.
  {
    CTransferDlg transfer(services, s.updateStatus, s.language, sel, s.adapter, s.target, s.kind,
                                  decided, guard);
    transfer.doModal();
  }
  services.main.preventAllowMediumRemoval(a, t, 0);
  recordDownloadEnded(services, s.updateStatus.value());
  // A signal held through the download ends the program here, before the verification.
  guard.driveSafe(s.updateStatus.value() == scsi::kUpdateOk
                      ? "the firmware was written and the drive released, not verified; start the updater "
                        "again to see its revision"
                      : "the download did not complete; the drive was released, not verified; start the "
                        "updater again to see its revision");
  // The transfer ended the program (its image was gone, or a quit at its prompt cancelled it): nothing
  // more goes to the drive.
  if (plat.quitRequested()) {
    attempt.end(s.kind[sel] == image::kKindCancelled ? record::Ending::Cancelled : record::Ending::Finished);
    return;
  }
  if (s.kind[sel] == image::kKindCancelled) {
    attempt.end(record::Ending::Cancelled);
    mainDialog.setFocus(run::main_ids::kCancel);
    rescan();
    return;
  }

  // Verification, only after a good transfer.
  const bool verifying = s.updateStatus.value() == scsi::kUpdateOk;
  if (verifying) verifyUpdate(services, s, a, t, lengths);
  guard.end();
  attempt.end(record::Ending::Finished, verifying ? revisionText(s.readBack) : "");
  showResult(services, s, sel);
}

}  // namespace update
