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

void recordBegin(run::Services& services, const run::ProgramState& state, int selected,
                 const image::FirmwareImage& decided);
void recordDownloadStarting(run::Services& services);
void recordAttempt(run::Services& services, const std::string& outcome, std::uint8_t status);
// The transfer is over and the drive about to be let go; a signal held meanwhile ends the run now.
void recordDownloadEnded(run::Services& services, std::uint8_t status);
// `verified`: the revision the verification read, empty when it did not run.
void recordEnd(run::Services& services, record::Ending ending, std::uint8_t status, const std::string& verified = {});

// The 4 revision bytes the verification read, as text.
std::string revisionText(const std::uint8_t (&bytes)[4]);

}  // namespace update
