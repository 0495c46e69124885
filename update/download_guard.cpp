/*
 * Takes the three holds around a download and drops them together: the drive claim first, then the
 * signals and the inhibition.
 */
#include "update/download_guard.h"

#include "res/catalogue.h"

namespace update {

DownloadGuard::DownloadGuard(run::Services& services, std::uint8_t adapter, std::uint8_t target)
    : services_(services), adapter_(adapter), target_(target) {}

bool DownloadGuard::claimDrive(std::string& reason) {
  scsi::ClaimResult result = services_.transport.claim(adapter_, target_);
  if (result.busy) {
    reason = std::move(result.reason);
    return false;
  }
  claim_ = std::move(result.claim);
  return true;
}

void DownloadGuard::begin() {
  // The held signals mark a begun download, so a second call changes nothing.
  if (begun()) return;
  signals_.hold();
  inhibition_ = services_.platform.inhibit(res::fixed::kInhibitReason);
}

void DownloadGuard::end() {
  // The destructor runs this too, even without a begin().
  signals_.release();
  inhibition_.reset();
  claim_.reset();
}

}  // namespace update
