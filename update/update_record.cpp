#include "update/update_record.h"

#include "platform/held_signals.h"
#include "run/drive_text.h"
#include "update/image_check.h"

namespace update {

namespace {

constexpr std::size_t kKeyVendorLength = 8;

// The class names the scenarios and `updater-image` use.
std::string className(std::uint8_t kind) {
  switch (kind) {
    case image::kKind512K:
      return "512K";
    case image::kKind256KPrep:
      return "256KPrep";
    default:
      return "256K";
  }
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

std::string revisionText(const std::uint8_t (&bytes)[4]) {
  return run::fieldText(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

RecordedAttempt::RecordedAttempt(run::Services& services, const run::ProgramState& s, int sel,
                                 const image::FirmwareImage& decided)
    : services_(services), state_(s) {
  if (!services.record) return;
  record::UpdateFacts facts;
  facts.adapter = s.adapter[sel];
  facts.target = s.target[sel];
  // The drives listed are those that answered with the scan's match key: the vendor, then the product.
  facts.vendor = trimmed(run::fieldText(s.identification, kKeyVendorLength));
  facts.product = trimmed(run::fieldText(s.identification + kKeyVendorLength, sizeof s.identification - kKeyVendorLength));
  facts.revision = run::fieldText(s.revision[sel], 4);
  facts.imagePath = imagePath(services.catalogue.text(res::row::kFileName));
  facts.imageSize = decided.fileSize();
  facts.imageClass = className(s.kind[sel]);
  const auto version = decided.version();
  facts.imageVersion = run::fieldText(reinterpret_cast<const char*>(version.data()), version.size());
  facts.imageBytes = decided.bytes();
  services.record->begin(facts);
}

void recordDownloadStarting(run::Services& services) {
  if (services.record) services.record->downloadStarting();
}

void recordAttempt(run::Services& services, const std::string& outcome, std::uint8_t status) {
  if (services.record) services.record->attemptEnded(outcome, status);
}

void recordDownloadEnded(run::Services& services, std::uint8_t status) {
  if (services.record) services.record->downloadEnded(status, platform::HeldSignals::ending());
}

// Once ended, the record takes no second end.
RecordedAttempt::~RecordedAttempt() { end(record::Ending::Cancelled); }

void RecordedAttempt::end(record::Ending ending, const std::string& verified) {
  if (services_.record) services_.record->finish(ending, state_.updateStatus.value(), verified);
}

}  // namespace update
