/*
 * Turns a scenario into one run of the program and an exit status. The constructor prepares the
 * catalogue, scratch directory, transcript tap and script; run() then places the files, chooses
 * between the in-process bus and an outside pass-through, and hands control to app::runProgram.
 * During that call control comes back through callbacks, by which the script changes keys, drives
 * and files and the limits are checked against what the tap has counted. A run is cut short by an
 * exception that unwinds through the program to run(). platform_ is null until run() sets it.
 */
#include "rehearsal/player.h"

#include <ostream>

#include "app/program.h"
#include "platform/headless/headless_platform.h"
#include "platform/stderr_text.h"
#include "record/recorder.h"
#include "rehearsal/checked_pass_through.h"

namespace rehearsal {

// Removals go first, so when an id is both removed and given a text, the replacement is the later
// call.
void applyCatalogue(const Scenario& scenario, res::Catalogue& catalogue) {
  for (int id : scenario.removedRows) catalogue.removeRow(id);
  for (const auto& [id, text] : scenario.rows) catalogue.setRow(id, text);
  for (int id : scenario.removedTerms) catalogue.removeTerms(id);
  for (const auto& [id, bytes] : scenario.terms) catalogue.setTerms(id, bytes);
}

void configureBus(const Scenario& scenario, emulator::EmulatedBus& bus) {
  bus.setSupportInfo(static_cast<std::uint8_t>(scenario.supportStatus), static_cast<std::uint8_t>(scenario.adapters));
  for (const auto& drive : scenario.drives) bus.addDrive(drive.config);
  bus.setStrict(scenario.strict);
  // Tested against zero rather than for a positive count, because a negative value is meaningful:
  // it makes every signal creation fail.
  if (scenario.signalFailures) bus.failSignalCreations(scenario.signalFailures);
  for (auto n : scenario.failedSignalNumbers) bus.failSignalCreationNumber(n);
}

// The callbacks capture this and look up platform_ and setKeys_ only when called, since both are
// filled in after construction. The script can therefore exist before the platform, which needs
// the script to be built.
Rehearsal::Rehearsal(const Scenario& scenario, std::ostream& out, std::ostream& err, PlayOptions options)
    : scenario_(scenario),
      err_(err),
      catalogue_(res::Catalogue::builtIn()),
      work_(WorkDir::make(options.workParent)),
      tap_(out, [this](const std::string& screen, bool open) { script_.onScreen(screen, open); }),
      script_(scenario, UserWorld{
                            [this](const platform::KeyState& keys) {
                              if (setKeys_) setKeys_(keys);
                            },
                            [this](const DriveChange& change) { changeDrive(change); },
                            [this](const FileReplacement& replacement) { replaceFile(replacement); },
                            [this](std::uint32_t ms) {
                              if (platform_) platform_->clock().sleep(ms);
                            },
                            [this] { checkLimits(); },
                            [this] { return platform_ ? platform_->clock().nowMs() : 0; },
                        }) {
  // Has to happen before run() places the files, because place() is given this catalogue and
  // generated images can take their identification offsets from its rows.
  applyCatalogue(scenario, catalogue_);
  makePassThrough_ = options.passThrough;
  externalDriveChange_ = options.driveChange;
  recordFolder_ = options.recordFolder;
  if (options.keepWorkDir) {
    WorkDir* work = std::get_if<WorkDir>(&work_);
    if (work) work->keep();
    err_ << "updater-rehearse: the working directory is "
         << platform::stderrText(work ? work->path().string() : std::string()) << '\n';
  }
}

Rehearsal::~Rehearsal() = default;

// Applies only the fields the change sets and gathers them for a single transcript line. The drive
// is either found on the in-process bus by adapter and target, or served outside and reached
// through externalDriveChange_. If neither applies, nothing is changed or logged. An index outside
// the scenario's drives makes at() throw.
void Rehearsal::changeDrive(const DriveChange& change) {
  const auto& config = scenario_.drives.at(static_cast<std::size_t>(change.drive)).config;
  emulator::EmulatedDrive* drive = bus_ ? bus_->drive(config.adapter, config.target) : nullptr;
  const bool external = !bus_ && externalDriveChange_;
  if (!drive && !external) return;
  platform::Json fields = {{"drive", change.drive}};
  if (change.medium) {
    if (drive) drive->setMedium(*change.medium);
    fields["medium"] = *change.medium;
  }
  if (change.trayOpen) {
    if (drive) drive->setTrayOpen(*change.trayOpen);
    fields["tray_open"] = *change.trayOpen;
  }
  // Plugged in or gone, reflashed or swapped: the fields as the drive reports them from now on.
  if (change.present) {
    if (drive) drive->setPresent(*change.present);
    fields["present"] = *change.present;
  }
  // Identity fields are fixed byte arrays; as text they appear in the transcript as a string
  // instead of a list of numbers, so the bytes '1', '0', '2', '4' read "1024".
  auto text = [](const auto& bytes) { return std::string(bytes.begin(), bytes.end()); };
  if (change.revision) {
    if (drive) drive->setRevision(*change.revision);
    fields["revision"] = text(*change.revision);
  }
  if (change.vendor) {
    if (drive) drive->setVendor(*change.vendor);
    fields["vendor"] = text(*change.vendor);
  }
  if (change.product) {
    if (drive) drive->setProduct(*change.product);
    fields["product"] = text(*change.product);
  }
  // An outside drive gets the whole change in one call, after the setters above were skipped for
  // want of a local drive.
  if (external) externalDriveChange_(change);
  if (platform_) platform_->transcript().write("drive", fields);
}

// A replacement that cannot be made does not stop the run: the problem goes into the transcript
// line and to the error stream, and the program carries on.
void Rehearsal::replaceFile(const FileReplacement& replacement) {
  // Only while the program runs, which it does only in a working directory that was made.
  const auto placed = std::get<WorkDir>(work_).place(replacement.name, replacement.with, catalogue_);
  const Error* problem = std::get_if<Error>(&placed);
  if (platform_) {
    platform::Json fields = {{"name", replacement.name}, {"action", "replaced"}};
    if (problem) fields["problem"] = problem->text();
    platform_->transcript().write("file", fields);
  }
  if (problem) err_ << "updater-rehearse: " << platform::stderrText(problem->text()) << '\n';
}

void Rehearsal::checkLimits() const {
  // Lines written since the last check (a command, a message box) pass; the next check stops the run.
  if (tap_.lines() > scenario_.stepLimit) {
    throw LimitReached("the run went past its step limit of " + std::to_string(scenario_.stepLimit) +
                       " transcript lines (step_limit)");
  }
  if (tap_.bytes() > scenario_.transcriptLimitBytes) {
    throw LimitReached("the transcript went past its limit of " + std::to_string(scenario_.transcriptLimitBytes) +
                       " bytes (transcript_limit_bytes)");
  }
}

// Writes its line without checking the limits, so a run stopped for its transcript size still
// records why it ended.
void Rehearsal::stalled(const std::string& screen, const std::string& text) {
  if (platform_) platform_->transcript().write("stalled", {{"screen", screen}, {"text", text}});
  err_ << "updater-rehearse: " << platform::stderrText(text) << '\n';
}

int Rehearsal::run(platform::Platform& platform) {
  // Set before anything else, as the callbacks and the violation handler below reach the clock and
  // transcript through it.
  platform_ = &platform;
  platform.setTranscript(platform::Transcript(tap_.stream(), platform.clock()));
  if (scenario_.posixLocale) {
    platform.transcript().write("locale", {{"posix", *scenario_.posixLocale}, {"language_id", scenario_.locale}});
  }
  // The scratch folder differs from run to run; the transcript of a scenario must not.
  if (const Error* problem = std::get_if<Error>(&work_)) {
    err_ << "updater-rehearse: " << problem->text() << '\n';
    return kExitNotPlayable;
  }
  WorkDir& work = std::get<WorkDir>(work_);
  tap_.replaceInLines(work.path().string(), "<work>");
  // The files are placed before the directory is entered, and the first one that fails ends the
  // run before the program has started.
  for (const auto& [name, recipe] : scenario_.files) {
    if (const auto placed = work.place(name, recipe, catalogue_); const Error* problem = std::get_if<Error>(&placed)) {
      err_ << "updater-rehearse: " << problem->text() << '\n';
      return kExitNotPlayable;
    }
  }
  if (const auto entered = work.enter(); const Error* problem = std::get_if<Error>(&entered)) {
    err_ << "updater-rehearse: " << problem->text() << '\n';
    return kExitNotPlayable;
  }
  // Exactly one of passThrough_ and bus_ is filled. changeDrive() relies on this, taking a null
  // bus_ to mean that the drives may be served outside.
  if (makePassThrough_) {
    passThrough_ = makePassThrough_(platform.clock());
  } else {
    bus_ = std::make_unique<emulator::EmulatedBus>(platform.clock());
    configureBus(scenario_, *bus_);
    bus_->setViolationHandler([this](const std::string& text) {
      platform_->transcript().write("violation", {{"text", text}});
    });
  }
  // The limit check runs when a command's signal is created and can throw there; onCommand() runs
  // later, just before the command is passed on.
  CheckedPassThrough passThrough(passThrough_ ? *passThrough_ : static_cast<scsi::PassThrough&>(*bus_),
                                 [this] { checkLimits(); }, [this] { script_.onCommand(); });
  // Changes tied to a virtual time: exactly then on a clock that can wake the script, else at the
  // first command, keyboard read or turn of the user after it.
  if (wakeClock_) {
    for (std::uint64_t t : script_.wakeUpTimes()) wakeClock_->wakeAt(t, [this] { script_.catchUpTime(); });
  }
  script_.catchUpTime();

  // The update record in the scratch directory, with what the scenario puts there first; its times are
  // the virtual clock's, from a fixed moment.
  record::Recorder recorder(recordFolder_.empty() ? work.path() / kRecordFolder : recordFolder_, err_, [&platform] {
    // Virtual milliseconds are added to the fixed epoch, so a clock at 1500 gives
    // 2000-01-01T00:00:01.500Z on every run.
    return std::chrono::system_clock::time_point(std::chrono::seconds(kRecordEpochSeconds)) +
           std::chrono::milliseconds(platform.clock().nowMs());
  });
  // Stored before the program starts, so that it finds the earlier record in place. An empty list
  // skips the store altogether.
  if (!scenario_.record.empty()) {
    std::string why;
    if (!recorder.file().store(scenario_.record, why)) {
      err_ << "updater-rehearse: " << why << '\n';
      return kExitNotPlayable;
    }
  }

  // These four exception types mean the run was abandoned, and each is reported with the last
  // screen and gives kExitNotPlayable. Any other exception passes through to the caller.
  try {
    app::runProgram(platform, passThrough, catalogue_, &recorder);
  } catch (const StepRejected& e) {
    stalled(script_.lastScreen(), e.what());
    return kExitNotPlayable;
  } catch (const platform::headless::ScriptStalled& e) {
    stalled(script_.lastScreen(), e.what());
    return kExitNotPlayable;
  } catch (const platform::headless::TimeLimitReached& e) {
    stalled(script_.lastScreen(), e.what());
    return kExitNotPlayable;
  } catch (const LimitReached& e) {
    stalled(script_.lastScreen(), e.what());
    return kExitNotPlayable;
  }
  if (!script_.finished()) {
    // The program ended before the script did: worth a word, not a failure of the run.
    err_ << "updater-rehearse: the program ended with steps left; the next was " << script_.describeNext() << '\n';
  }
  return kExitRanToEnd;
}

int playHeadless(const Scenario& scenario, std::ostream& out, std::ostream& err, PlayOptions options) {
  // The rehearsal comes first because the platform is built on its script. Locals are destroyed in
  // reverse order, so the script also outlives the platform.
  Rehearsal rehearsal(scenario, out, err, options);
  platform::headless::HeadlessPlatform platform(rehearsal.script(), scenario.locale);
  platform.virtualClock().setLimit(scenario.timeLimitMs);
  platform.setOtherInstanceRunning(scenario.otherInstance);
  // As with signals, a negative count means all, hence the test for nonzero.
  if (scenario.eventFailures) platform.failEventCreations(scenario.eventFailures);
  for (auto n : scenario.failedEventNumbers) platform.failEventCreationNumber(n);
  rehearsal.setKeyHandler([&platform](const platform::KeyState& keys) { platform.setKeys(keys); });
  // Must precede run(), which reads the wake clock once while setting up; without it, timed
  // changes wait for the script's next turn.
  rehearsal.setWakeClock(&platform.virtualClock());
  return rehearsal.run(platform);
}

}  // namespace rehearsal
