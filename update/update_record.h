#pragma once
// The Update command's entries in the update record (record/), where the run keeps one: the attempt
// begun once the drive is the program's, the download about to start and ended, each download's
// outcome, and the end of the update.
#include <cstdint>
#include <string>

#include "image/firmware_image.h"
#include "record/recorder.h"
#include "run/program_state.h"
#include "run/services.h"

namespace update {

// The attempt, from the moment the Update command has the drive to its end. An end the command does
// not state (it returned before the download some other way) is a cancel.
class RecordedAttempt {
 public:
  RecordedAttempt(run::Services& services, const run::ProgramState& state, int selected,
                  const image::FirmwareImage& decided);
  ~RecordedAttempt();
  RecordedAttempt(const RecordedAttempt&) = delete;
  RecordedAttempt& operator=(const RecordedAttempt&) = delete;

  // `verified`: the revision the verification read, empty when it did not run.
  void end(record::Ending ending, const std::string& verified = {});

 private:
  run::Services& services_;
  const run::ProgramState& state_;
};

void recordDownloadStarting(run::Services& services);
void recordAttempt(run::Services& services, const std::string& outcome, std::uint8_t status);
// The transfer is over and the drive about to be let go; a signal held meanwhile ends the run now.
void recordDownloadEnded(run::Services& services, std::uint8_t status);

// The 4 revision bytes the verification read, as text.
std::string revisionText(const std::uint8_t (&bytes)[4]);

}  // namespace update
