/*
 * Runs one firmware download from the user's Proceed to the closing of the screen. OnProceed goes
 * through the media loop, opens the image again and compares it with the one decided on, starts
 * the guard, then calls download. That makes up to three attempts, each sending the pages, letting
 * the drive settle and reading back its download state. The outcome travels in status_, and a
 * cancel in kind_, since each endDialog here passes the same kIdCancel. A finished run closes
 * through a timer, while failures on the way close at once.
 */
#include "update/transfer_dlg.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "image/firmware_image.h"
#include "res/catalogue.h"
#include "res/layouts.h"
#include "update/download_guard.h"
#include "update/image_check.h"
#include "update/media_loop.h"
#include "update/update_record.h"

namespace update {

namespace row = res::row;

namespace {

// The fixed steps below take 16 + 32 + 16 = 64 of the 160 positions, which leaves 96 for the time
// the pages are being written.
constexpr int kProgressMax = 160;
constexpr int kStepsAfterChecksum = 16;
constexpr int kStepsBeforeReadBack = 32;
constexpr int kStepsOnClose = 16;
// Equal to kStepsAfterChecksum, so a new attempt starts from the bar position the first one had,
// the checksum not being computed again.
constexpr int kRetryPosition = 16;
constexpr int kAttempts = 3;
constexpr int kEventTries = 5;
constexpr int kReadBackTries = 5;
constexpr std::uint32_t kSettleMs = 3000;
constexpr std::uint32_t kLastPageSettleMs = 5000;
// Together with kRetryWaitMs this makes 1000 x 300 ms, at least five minutes between attempts,
// plus the time of the commands sent in between.
constexpr int kRetryWaits = 1000;
constexpr std::uint32_t kRetryWaitMs = 300;
constexpr std::uint64_t kMinPassMs = 10;  // the shortest pass of the media loop after an unexpected answer

// The transfer's own media loop: transfer-form commands, boxes owned by this screen, and no pause
// for an unexpected answer (only the busy cursor).
class TransferMediaChecks : public MediaChecks {
 public:
  TransferMediaChecks(platform::Dialog& dlg, run::Services& s, scsi::UpdateStatus& status,
                      std::uint8_t a, std::uint8_t t, std::uint8_t kind, int language)
      : dlg_(dlg),
        s_(s),
        status_(status),
        a_(a),
        t_(t),
        kind_(kind),
        language_(language),
        passStartMs_(s.platform.clock().nowMs()) {}
  int unitReady() override { return s_.transfer.testUnitReady(a_, t_, status_); }
  int trayQuery() override {
    // The kind decides the command, but the media loop reads both answers the same way:
    // kAscTrayOpen, 0 for closed, or anything else as unexpected. mechanismStatus is not given
    // status_, so on a 512K drive the code from the last unitReady stays there.
    return kind_ == image::kKind512K ? s_.transfer.mechanismStatus(a_, t_)
                                     : s_.transfer.statusQuery(a_, t_, status_);
  }
  bool askToCloseTray() override { return box(row::kCloseTrayJapanese, row::kCloseTrayEnglish); }
  bool askToRemoveMedium() override {
    if (!box(row::kRemoveMediumJapanese, row::kRemoveMediumEnglish)) return false;
    s_.transport.timedWait(kRemovalPauseMs);
    return true;
  }
  // Only the busy cursor, then at once again; but a pass that took no time at all (a drive answering
  // at once) is held back a little, so that the loop never spins and the windows keep painting.
  void unexpectedAnswer() override {
    s_.platform.setCursor(platform::CursorShape::Busy);
    platform::Clock& clock = s_.platform.clock();
    clock.idle();
    const std::uint64_t now = clock.nowMs();
    // Measured from the end of the previous unexpected answer, or from construction for the first.
    // A pass of 3 ms sleeps another 7; one of 10 ms or more, such as one that waited at a box,
    // does not sleep.
    const std::uint64_t took = now - passStartMs_;
    if (took < kMinPassMs) clock.sleep(static_cast<std::uint32_t>(kMinPassMs - took));
    passStartMs_ = clock.nowMs();
  }
  // Asks the transport about its last command rather than status_, because not every query here
  // reports into status_. It must therefore be called before another command goes out.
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
  scsi::UpdateStatus& status_;
  std::uint8_t a_, t_, kind_;
  int language_;
  std::uint64_t passStartMs_;
};

// How one download ended by the drive's download state, for the update record.
std::string downloadStateText(std::uint8_t state) {
  // Any state but 0 is shown as two hex digits: 31 gives "state 1Fh".
  if (state == 0) return "complete";
  char text[64];
  std::snprintf(text, sizeof text, "the drive reported the download as not complete (state %02Xh)", state);
  return text;
}

}  // namespace

CTransferDlg::CTransferDlg(run::Services& services, scsi::UpdateStatus& status, int language,
                           int selected, std::uint8_t (&adapter)[run::kMaxDrives],
                           std::uint8_t (&target)[run::kMaxDrives], std::uint8_t (&kind)[run::kMaxDrives],
                           const image::FirmwareImage& decided, DownloadGuard& guard)
    : platform::Dialog(services.platform, res::kLayoutTransfer, "transfer"),
      services_(services),
      status_(status),
      language_(language),
      selected_(selected),
      adapter_(adapter),
      target_(target),
      kind_(kind),
      decided_(decided),
      guard_(guard) {}

bool CTransferDlg::initDialogEvent() {
  if (language_ != res::kLanguageJapanese) {
    const res::Catalogue& cat = services_.catalogue;
    setText(transfer_ids::kProceed, cat.text(row::kProceedEnglish));
    setText(transfer_ids::kCancel, cat.text(row::kCancelEnglish));
    setText(transfer_ids::kMessage, cat.text(row::kTransferPromptEnglish));
  }
  progressSetRange(transfer_ids::kProgress, 0, kProgressMax);
  progressSetStep(transfer_ids::kProgress, 1);
  // Enter and Escape both cancel until the user chooses Proceed.
  setFocus(transfer_ids::kCancel);
  return false;
}

void CTransferDlg::commandEvent(int id, platform::Notify notify) {
  if (id == transfer_ids::kCancel && notify == platform::Notify::Clicked) OnCancel();
}

void CTransferDlg::timerEvent(int /*timerId*/) { OnCloseTimer(); }

// Marking the kind is what tells a cancel from a failure, as closeNow ends the dialog with the
// same result but leaves the kind alone. After this, kind() no longer names an image class.
void CTransferDlg::OnCancel() {
  kind_[selected_] = image::kKindCancelled;
  endDialog(platform::kIdCancel);
}

void CTransferDlg::closeNow() { endDialog(platform::kIdCancel); }

void CTransferDlg::step() { progressStepIt(transfer_ids::kProgress); }

void CTransferDlg::stepProgress(int steps) {
  for (int i = 0; i < steps; ++i) step();
}

void CTransferDlg::OnProceed() {
  TransferMediaChecks checks(*this, services_, status_, adapter(), target(), kind(), language_);
  switch (runMediaLoop(checks)) {
    case MediaLoopEnd::NoMedium:
      break;
    case MediaLoopEnd::Closed:
      // The user closed the prompt rather than answer it: this screen's Cancel, nothing sent.
      OnCancel();
      return;
    case MediaLoopEnd::Stuck:
      services_.platform.reportDetail(kUnexpectedAnswersDetail);
      [[fallthrough]];
    case MediaLoopEnd::DriveGone:
      // Gone before anything of the download was sent: a failed update, with the answer's own code.
      status_.set(scsi::kUpdateNoDevice);
      closeNow();
      return;
  }

  // With both buttons hidden, the user cannot start a second download or cancel this one.
  showControl(transfer_ids::kProceed, false);
  showControl(transfer_ids::kCancel, false);
  setText(transfer_ids::kMessage,
          services_.catalogue.pair(row::kUpdatingJapanese, row::kUpdatingEnglish, language_));

  // One snapshot for the whole download: the bytes summed are the bytes sent, on every attempt.
  image::FirmwareImage img;
  std::string why;
  image::OpenStatus opened = openImageAs(services_, classOfKind(kind()), img, &why);
  // Another image put in place since the Update command decided (an older one, say) never reaches the
  // drive: it is refused like a missing one.
  if (opened == image::OpenStatus::Ok && !img.sameAs(decided_)) opened = image::OpenStatus::NotFound;
  if (opened != image::OpenStatus::Ok) {
    reportImageFailure(*this, services_, opened, language_, why);
    return;
  }
  // Begins only once the image has been accepted, so a refusal leaves without signals held. It has
  // to come before download, whose first command may already change the drive.
  guard_.begin();
  recordDownloadStarting(services_);
  download(img);
}

bool CTransferDlg::download(const image::FirmwareImage& img) {
  services_.platform.setCursor(platform::CursorShape::Busy);
  // Computed once, before the attempts: the sum depends on the kind and the snapshot, and neither
  // changes between them.
  const std::uint16_t checksum = image::FirmwareImage::checksum16(img.sum(kind()));
  stepProgress(kStepsAfterChecksum);
  // Input stays off through every attempt and wait; OnCloseTimer turns it on again.
  setInputEnabled(false);

  int attempt = 0;
  // A false return from inside the loop means the screen is already closing and status_ holds the
  // reason. Only a drive that reports an incomplete download leads to another attempt.
  while (attempt < kAttempts) {
    bool lastPageLetPass = false;
    if (kind() == image::kKind256KPrep && !services_.transfer.downloadPreparation(adapter(), target(), status_)) {
      recordAttempt(services_, "the download preparation failed", status_.value());
      messageBox(res::fixed::kTitle,
                 services_.catalogue.pair(row::kTransferFailedJapanese, row::kTransferFailedEnglish, language_),
                 platform::Icon::Stop);
      closeNow();
      return false;
    }
    if (!sendPages(img, checksum, lastPageLetPass)) return false;

    std::unique_ptr<platform::WaitEvent> event;
    for (int tries = 0; tries < kEventTries && !event; ++tries) event = services_.platform.createEvent();
    if (!event) {
      status_.set(scsi::kUpdateNoEvent);
      recordAttempt(services_, "no wait event could be created after the pages", status_.value());
      closeNow();
      return false;
    }
    event->wait(kSettleMs);
    event.reset();
    // A kind-254 drive that let its last page pass settles the further 5000 ms as well: a longer
    // settle before the read-back is harmless.
    if (lastPageLetPass) services_.transport.timedWait(kLastPageSettleMs);

    // The results of these four commands are not looked at, and whatever they leave in status_ is
    // overwritten by the read-back or by the Ok set after it.
    services_.transfer.inquiry(adapter(), target(), inquiry_, status_);
    services_.transfer.inquiry(adapter(), target(), inquiry_, status_);
    services_.transfer.testUnitReady(adapter(), target(), status_);
    services_.transfer.testUnitReady(adapter(), target(), status_);
    stepProgress(kStepsBeforeReadBack);

    if (!readBack()) {
      recordAttempt(services_, "the read-back of the download state failed", status_.value());
      return false;
    }
    // Clears codes left by earlier commands, including that of a last page that was let pass. The
    // record then shows Ok for the status even if the state text says the download is not
    // complete.
    status_.set(scsi::kUpdateOk);
    recordAttempt(services_, downloadStateText(downloadState_[0]), status_.value());
    if (downloadState_[0] == 0) {
      if (kind() != image::kKind512K) services_.transfer.sendDiagnostic(adapter(), target(), status_);
      break;
    }
    // Also runs after the third incomplete attempt, so the final verdict comes only after this
    // wait.
    retryWait();
    progressSetPos(transfer_ids::kProgress, kRetryPosition);
    ++attempt;
  }

  // Success leaves by break with attempt at 0, 1 or 2, and Ok is set again because sendDiagnostic
  // may have changed status_. After three incomplete attempts the count is 3: a code left by the
  // commands of retryWait is kept, and only an Ok becomes kUpdateIncomplete.
  if (attempt < kAttempts) {
    status_.set(scsi::kUpdateOk);
  } else if (status_.value() == scsi::kUpdateOk) {
    status_.set(scsi::kUpdateIncomplete);
  }
  services_.platform.setCursor(platform::CursorShape::Busy);
  setTimer(kCloseTimer, kCloseDelayMs);
  return true;
}

// Sends the pages in order from 0 and stops at the first failure, with one exception: the last
// page may fail with kUpdatePageFailed. With 8 pages, that code on page 7 sets lastPageLetPass and
// the read-back decides, while on page 3 it ends the download. On false, the failure has been
// recorded and shown, and the screen closed.
bool CTransferDlg::sendPages(const image::FirmwareImage& img, std::uint16_t checksum, bool& lastPageLetPass) {
  const image::TransferParams params = img.transferParams();
  scsi::PageWriteFields fields;
  fields.p0 = params.p0;
  fields.p1 = params.p1;
  fields.p2 = params.p2;
  fields.checksum = checksum;
  fields.version = params.version;
  const int pages = image::pagesOfKind(kind());
  for (int p = 0; p < pages; ++p) {
    const auto data = img.page(p);
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), sizeof page_), page_);
    fields.page = static_cast<std::uint8_t>(p);
    if (services_.transfer.pageWrite(adapter(), target(), fields, page_, status_, *this)) continue;
    if (p == pages - 1 && status_.value() == scsi::kUpdatePageFailed) {
      lastPageLetPass = true;
      continue;
    }
    // Recorded before the box, which waits for the user, so the entry is written even if nobody
    // answers.
    recordAttempt(services_, "the write of page " + std::to_string(p) + " (pages 0 to " + std::to_string(pages - 1) +
                                 ") failed", status_.value());
    messageBox(res::fixed::kTitle,
               services_.catalogue.pair(row::kTransferFailedJapanese, row::kTransferFailedEnglish, language_),
               platform::Icon::Stop);
    closeNow();
    return false;
  }
  return true;
}

// Fills downloadState_ and returns true if one of five reads succeeds; the caller judges the state
// itself. A 512K drive needs the maintenance switch on around the reads.
bool CTransferDlg::readBack() {
  const bool is512K = kind() == image::kKind512K;
  if (is512K) services_.transfer.maintenanceSwitch(adapter(), target(), kind(), 1);
  bool ok = false;
  for (int tries = 0; tries < kReadBackTries && !ok; ++tries) {
    ok = services_.transfer.memoryRead(adapter(), target(), kind(), downloadState_, status_) != 0;
    // Other kinds just use up their tries, whatever the code. For 512K the code is examined, since
    // a drive that no longer answers would gain nothing from more reads.
    if (ok || !is512K) continue;
    const std::uint8_t code = status_.value();
    if (code == scsi::kUpdateNoDevice || code == scsi::kStatusError || code == scsi::kStatusPending) {
      // The drive stopped answering: it has to be power-cycled. The switch stays on.
      status_.set(scsi::kUpdateNoDevice);
      closeNow();
      return false;
    }
  }
  // Switched off whether or not a read succeeded. The call is not given status_, so the code of
  // the last failed read is still there for the caller to record.
  if (is512K) services_.transfer.maintenanceSwitch(adapter(), target(), kind(), 0);
  if (!ok) {
    closeNow();
    return false;
  }
  return true;
}

void CTransferDlg::retryWait() {
  for (int i = 0; i < kRetryWaits; ++i) {
    services_.transport.timedWait(kRetryWaitMs);
    services_.transfer.testUnitReady(adapter(), target(), status_);
    services_.transfer.testUnitReady(adapter(), target(), status_);
  }
}

// The timer is stopped first so that it cannot fire again on a closing screen. The last 16 steps
// are added here, after the delay, and input is given back before the dialog ends.
void CTransferDlg::OnCloseTimer() {
  services_.platform.setCursor(platform::CursorShape::Busy);
  killTimer(kCloseTimer);
  stepProgress(kStepsOnClose);
  setInputEnabled(true);
  endDialog(platform::kIdCancel);
}

}  // namespace update
