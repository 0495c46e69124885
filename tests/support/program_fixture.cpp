/*
 * Wires a scripted user, a headless platform, the built-in catalogue and a bus without drives into
 * either a whole program run or the services for one screen. Both rigs send their transcript to a
 * string stream they own, and transcript() parses that text afresh on each call, so ask for it
 * after the run.
 */
#include "tests/support/program_fixture.h"

#include <gtest/gtest.h>

#include "app/program.h"

namespace startup_test {

namespace {

// send() has set the status before it returns, so a wait has nothing to wait for.
struct Done : scsi::CompletionSignal {
  bool wait(std::uint32_t) override { return true; }
};

}  // namespace

std::uint32_t EmptyBus::supportInfo() { return support; }
std::string EmptyBus::supportProblem() { return problem; }
bool EmptyBus::takesSyntheticImages() const { return takesSynthetic; }
std::unique_ptr<scsi::CompletionSignal> EmptyBus::createSignal() { return std::make_unique<Done>(); }
void EmptyBus::send(scsi::ScsiRequest& r) { r.status = scsi::kStatusNoDevice; }
void EmptyBus::abandon(scsi::ScsiRequest&) {}

// A failed ASSERT leaves only this helper; the calling test goes on.
void writeImage(const image::ImageSpec& recipe, const std::string& name) {
  ASSERT_EQ(image::writeImageFile(name, image::buildImage(recipe), true), "");
}

ProgramRun::ProgramRun(std::string locale) : platform(script, std::move(locale)), catalogue(res::Catalogue::builtIn()) {
  // out_ is declared after platform, so it can be attached only here, once it exists.
  platform.setTranscript(platform::Transcript(out_, platform.clock()));
}

int ProgramRun::run(scsi::PassThrough& bus) { return app::runProgram(platform, bus, catalogue); }
Transcript ProgramRun::transcript() const { return Transcript(out_.str()); }

// Members are built in the order the class declares them: bus and platform must stay ahead of
// transport, and transport ahead of the command sets.
ScreenRig::ScreenRig(std::string locale)
    : platform(script, std::move(locale)),
      catalogue(res::Catalogue::builtIn()),
      transport(bus, platform),
      mainCommands(transport),
      transferCommands(transport),
      services{platform, transport, mainCommands, transferCommands, catalogue} {
  platform.setTranscript(platform::Transcript(out_, platform.clock()));
}

Transcript ScreenRig::transcript() const { return Transcript(out_.str()); }

}  // namespace startup_test
