#include "app/drive_select_dlg.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "app/version_dlg.h"
#include "discovery/drive_scan.h"
#include "image/firmware_image.h"
#include "record/interrupted_notice.h"
#include "record/recorder.h"
#include "res/catalogue.h"
#include "res/layouts.h"
#include "run/drive_text.h"
#include "run/fonts.h"
#include "run/main_ids.h"
#include "ui/notice_dlg.h"
#include "ui/terms_dlg.h"
#include "update/image_check.h"
#include "update/update_command.h"

namespace app {

namespace main_ids = run::main_ids;

namespace {

// The locale's language identifier is read into a buffer of 5 characters: 4 digits and a zero.
constexpr std::size_t kLocaleIdDigits = 4;

// Places 8 to 31 of the identification buffer: the product part of the scan's match key.
constexpr std::size_t kModelLabelFrom = 8;
constexpr std::size_t kModelLabelLength = 24;

std::string_view fileNotFoundMessage(int language) {
  return language == res::kLanguageJapanese ? res::fixed::kFileNotFoundJapanese
                                            : res::fixed::kFileNotFound;
}

}  // namespace

CDriveSelectDlg::CDriveSelectDlg(run::Services& services)
    : Dialog(services.platform, res::kLayoutMain, "main"),
      services_(services),
      icon_(res::kIconApp),
      labelFont_(run::kModelLabelFont) {
  platform::Platform& p = services.platform;
  state_.updateStatus.setObserver([&p](std::uint8_t value) {
    p.transcript().line("status").add("value", value);
  });
}

bool CDriveSelectDlg::endProgram() {
  platform().requestQuit(0);
  return false;
}

bool CDriveSelectDlg::endWithMessage(std::string_view caption, std::string_view text, std::string_view detail) {
  messageBox(caption, text, platform::Icon::Exclamation, detail);
  return endProgram();
}

bool CDriveSelectDlg::initDialogEvent() {
  const res::Catalogue& cat = services_.catalogue;

  // 1. The controls of the layout exist once the window is built.

  // 2. The version entry of the system menu.
  if (hasSystemMenu()) {
    std::string_view label = cat.text(res::row::kVersionMenu);
    if (!label.empty()) appendSystemMenuItem(static_cast<int>(kSysCommandVersion), label);
  }

  // 3. Large and small window icon.
  setIcon(icon_);

  // 4. Language code from the system locale: "0411" reads as 411, "040C" as 40.
  std::string localeId = platform().localeLanguageId();
  if (localeId.size() > kLocaleIdDigits) localeId.resize(kLocaleIdDigits);
  state_.language = static_cast<std::int32_t>(image::decimalPrefix(localeId));
  platform().useLanguage(state_.language);

  // 5. The SCSI layer must be usable; the check shows its own message and requests the end.
  if (!services_.transport.supportCheck()) return false;

  // 6 to 10. The image, validated and classified, then released again.
  if (!validateImage()) {
    platform().setOutcome(platform::Outcome::CheckStopped);
    return false;
  }

  // 11. Terms of use; the screen may switch the language.
  {
    ui::CTermsDlg terms(services_, state_.language);
    if (terms.doModal() == platform::kIdCancel) return endProgram();
  }
  if (platform().quitRequested()) return false;

  // 12. Precautions, in the language the terms screen left.
  {
    ui::CNoticeDlg notice(services_, state_.language, state_.imageVersion);
    if (notice.doModal() == platform::kIdCancel) return endProgram();
  }
  if (platform().quitRequested()) return false;

  // An update that began and never ended is told once, before the drives are listed again.
  tellOfInterruptedUpdate();
  if (platform().quitRequested()) return false;

  // 13, 14. The drive scan fills list 1001 and leaves its match key in the identification buffer.
  bool found = ScanDrives();
  if (platform().quitRequested()) return false;
  if (!found) {
    platform().setOutcome(platform::Outcome::NothingToUpdate);
    return endWithMessage(res::fixed::kTitle,
                          cat.pair(res::row::kNoDriveJapanese, res::row::kNoDriveEnglish, state_.language));
  }

  // 15. The model label.
  setFont(main_ids::kModelLabel, labelFont_);
  setText(main_ids::kModelLabel,
          run::fieldText(state_.identification + kModelLabelFrom, kModelLabelLength));

  // 16. English texts; the layout holds the Japanese ones.
  if (state_.language != res::kLanguageJapanese) {
    setText(main_ids::kUpdate, cat.text(res::row::kUpdateEnglish));
    setText(main_ids::kCancel, cat.text(res::row::kCancelEnglish));
    setText(main_ids::kInstruction,
            cat.text(state_.driveCount == 1 ? res::row::kOneDriveFound : res::row::kDrivesFound));
  }

  // 17. The focus stays on Cancel.
  setFocus(main_ids::kCancel);
  return false;
}

bool CDriveSelectDlg::validateImage() {
  const res::Catalogue& cat = services_.catalogue;
  // Every refusal says in its detail which file it was and why.
  const std::string name(cat.text(res::row::kFileName));
  const std::string path = update::imagePath(name);
  image::FirmwareImage file;
  std::string why;
  switch (update::openImageFile(services_, file, &why)) {
    case image::OpenStatus::Ok:
    case image::OpenStatus::Synthetic:  // never from opening: the mark is looked at below
      break;
    case image::OpenStatus::NotFound:
      return endWithMessage(res::fixed::kTitle, fileNotFoundMessage(state_.language),
                            path + ": " + why +
                                (why == image::kChangedWhileRead
                                     ? "; let whatever writes it finish, then start the updater again"
                                     : "; the updater looks for " + name + " in the folder it is started in"));
    case image::OpenStatus::MappingError:
      return endWithMessage(res::fixed::kTitle, res::fixed::kMappingError, update::emptyImageDetail(path));
  }

  run::rowField(cat.text(res::row::kImageVendor), state_.vendorPattern);
  run::rowField(cat.text(res::row::kImageProduct), state_.productPattern);

  // The identification block, laid out like bytes 8 to 31 of INQUIRY data.
  std::span<const std::uint8_t> bytes = file.bytes();
  auto copyField = [&](int offsetRow, std::size_t to, std::size_t length) {
    long offset = image::decimalPrefix(cat.text(offsetRow));
    for (std::size_t i = 0; i < length; ++i) {
      std::size_t at = static_cast<std::size_t>(offset) + i;
      state_.identification[to + i] =
          offset >= 0 && at < bytes.size() ? static_cast<char>(bytes[at]) : '\0';
    }
  };
  std::fill(std::begin(state_.identification), std::end(state_.identification), '\0');
  copyField(res::row::kVendorOffset, scsi::kInquiryVendor, image::kVendorLength);
  copyField(res::row::kProductOffset, scsi::kInquiryProduct, image::kProductLength);

  // A file too short for the block or for the range its class sends cannot be the family's image.
  if (!file.identificationPasses(cat, &why)) {
    return endWithMessage(res::fixed::kTitle, fileNotFoundMessage(state_.language),
                          path + ": " + why + "; it is not a firmware image for this drive family");
  }
  image::ImageClass imageClass = file.classify(cat);
  if (!file.longEnoughFor(imageClass)) {
    return endWithMessage(res::fixed::kTitle, fileNotFoundMessage(state_.language),
                          path + ": the file holds " + std::to_string(file.bytes().size()) + " bytes, fewer than the " +
                              std::to_string(image::rangeOfKind(image::kindOf(imageClass))) +
                              " sent to the drive; copy the firmware file again");
  }
  // A test image goes to emulated drives only; before real ones the run ends here, before the scan.
  if (update::refusedAsSynthetic(services_, file)) {
    return endWithMessage(res::fixed::kTitle, update::syntheticImageMessage(state_.language),
                          update::syntheticImageDetail(path));
  }

  state_.image256KPrep = imageClass == image::ImageClass::Image256KPrep ? 1 : 0;
  state_.image256K = imageClass == image::ImageClass::Image256K ? 1 : 0;
  state_.image512K = imageClass == image::ImageClass::Image512K ? 1 : 0;
  state_.imageVersion = file.version();
  return true;  // the snapshot is released here, before any screen opens
}

void CDriveSelectDlg::tellOfInterruptedUpdate() {
  if (!services_.record) return;
  const std::optional<record::Json> entry = services_.record->takeInterrupted();
  if (!entry) return;
  // The line behind the text goes to standard error too, naming the record.
  messageBox(res::fixed::kTitle, record::interruptedText(*entry, state_.language == res::kLanguageJapanese),
             platform::Icon::Exclamation, record::interruptedLine(*entry, services_.record->file().path().string()));
}

bool CDriveSelectDlg::ScanDrives() { return discovery::scanDrives(*this, services_, state_); }

void CDriveSelectDlg::OnScsiScan() {
  listReset(main_ids::kDriveList);
  ScanDrives();
}

void CDriveSelectDlg::OnUpdate() {
  update::runUpdateCommand(*this, services_, state_, [this] { OnScsiScan(); });
}

void CDriveSelectDlg::cancelEvent() {
  // Cancel, Escape and the close box: the quit request ends the modal run.
  platform().requestQuit(0);
}

void CDriveSelectDlg::commandEvent(int id, platform::Notify notify) {
  if (id == main_ids::kRescan && notify == platform::Notify::Clicked) OnScsiScan();
}

void CDriveSelectDlg::sysCommandEvent(unsigned commandId) {
  if ((commandId & 0xFFF0u) == kSysCommandVersion) {
    CVersionDlg version(platform());
    version.doModal();
  }
  // Every other system command keeps the window system's own handling.
}

// Painting while minimised (the icon centred in the client area) and the drag icon are the window
// system's business here: the main dialog cannot be minimised from its own frame.

}  // namespace app
