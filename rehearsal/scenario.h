#pragma once
// A rehearsal scenario: the machine the program runs on (locale, SCSI layer, drives, files in the
// working directory, catalogue changes) and the scripted user. Loaded from JSON; the format is
// described in docs/rehearsal-format.md.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/drive_config.h"
#include "platform/desktop.h"
#include "image/synthetic_image.h"
#include "rehearsal/json_reader.h"
#include "rehearsal/result.h"

namespace rehearsal {

// A generated firmware image: the image builder's fields, and whether the identification offsets were
// given (otherwise they follow the scenario's catalogue rows 157 and 158).
struct ImageSpec {
  image::ImageSpec build;
  bool vendorOffsetGiven = false;
  bool productOffsetGiven = false;
};

// What stands at a name in the working directory.
struct FileSpec {
  enum class Kind { Image, Copy, Bytes, Empty, Directory, Fifo, Missing } kind = Kind::Missing;
  ImageSpec image;                 // Image
  std::filesystem::path copyFrom;  // Copy, resolved against the scenario's folder
  std::string bytes;               // Bytes
};

// When something happens during the run.
struct Trigger {
  enum class Kind { Step, ScreenOpen, ScreenClose, MessageBox, KeyboardRead, Time, Command } kind = Kind::Step;
  int step = 0;           // Step: before step N (0-based) is carried out
  std::string screen;     // ScreenOpen / ScreenClose
  std::string text;       // MessageBox: its text contains this
  int occurrence = 1;     // the nth time it happens (1-based)
  // KeyboardRead: the nth read of the keys (1-based), the change seen by that read; Command: the nth
  // command sent (1-based), the change made before it reaches the drives; Time: virtual milliseconds.
  std::uint64_t at = 0;
};

struct FileReplacement {
  Trigger when;
  std::string name;
  FileSpec with;
};

// A change to a drive: disc in or out, tray open or closed, plugged in or gone, another revision or
// identity (a drive swapped or reflashed behind the program's back).
struct DriveChange {
  int drive = 0;  // index into Scenario::drives
  std::optional<bool> medium;
  std::optional<bool> trayOpen;
  std::optional<bool> present;
  std::optional<std::array<std::uint8_t, 4>> revision;
  std::optional<std::array<std::uint8_t, 8>> vendor;
  std::optional<std::array<std::uint8_t, 16>> product;
};

struct HeldKeys {
  std::optional<bool> shift, ctrl, alt;
};

struct DriveSpec {
  emulator::DriveConfig config;
};

// Keys, drive changes and a file replacement tied to a moment of the run instead of a turn of the user.
struct Change {
  Trigger when;
  HeldKeys keys;
  std::vector<DriveChange> drives;
  std::vector<FileReplacement> files;
};

// One step of the scripted user.
struct Step {
  enum class Action {
    None,         // only keys, drive changes or file replacements
    Click,        // a push button by id
    Select,       // a list or drop-down entry, by index or text
    DoubleClick,  // a list or drop-down entry
    FocusLoss,    // the drop-down loses the focus
    CloseUp,      // the drop-down closes its list
    Enter,
    Escape,
    CloseBox,
    SystemMenu,   // a system-menu command by id
    MessageBox,   // waits for a message box (text contains `text`), then acts while it is shown
  } action = Action::None;
  std::string screen;        // "" = whichever screen waits
  int control = 0;           // Click; for lists optional (0 = the screen's only list)
  int index = -1;            // Select / DoubleClick by position
  std::string entryText;     // Select / DoubleClick by text
  unsigned commandId = 0;    // SystemMenu
  std::string text;          // MessageBox
  std::uint32_t answerAfterMs = 0;  // MessageBox: the user reads it this long before answering
  platform::BoxAnswer boxAnswer = platform::BoxAnswer::Ok;  // MessageBox: OK, Esc or the close box
  HeldKeys keys;             // applied before the action
  std::vector<DriveChange> drives;  // applied before the action (for MessageBox: while it is shown)
  std::vector<FileReplacement> files;  // applied before the action
  std::string path;          // JSON path, for reports
};

// Bounds of a run besides its virtual time. They also hold while virtual time stands still (commands
// that take no time) and on what the run writes; far above what a normal run needs.
inline constexpr std::uint64_t kDefaultStepLimit = 200000;                  // transcript lines
inline constexpr std::uint64_t kDefaultTranscriptLimitBytes = 32ull << 20;
inline constexpr std::uint64_t kDefaultFileLimitBytes = 16ull << 20;        // all files together
inline constexpr std::uint64_t kDefaultFileLimitCount = 256;

struct Scenario {
  std::filesystem::path baseDir;  // folder of the scenario file
  std::string description;
  std::string locale = "0409";              // the language identifier the platform reports
  std::optional<std::string> posixLocale;   // the POSIX locale it was derived from, when given as one
  int supportStatus = 1;
  int adapters = 1;
  bool otherInstance = false;
  int eventFailures = 0;  // timed-wait events that cannot be created (< 0: all)
  std::vector<std::uint64_t> failedEventNumbers;  // the nth event creations (1-based) that fail
  int signalFailures = 0;  // completion signals that cannot be created (< 0: all)
  std::vector<std::uint64_t> failedSignalNumbers;  // the nth signal creations (1-based) that fail
  bool strict = true;
  std::uint64_t timeLimitMs = 24ull * 60 * 60 * 1000;
  std::uint64_t stepLimit = kDefaultStepLimit;
  std::uint64_t transcriptLimitBytes = kDefaultTranscriptLimitBytes;
  std::uint64_t fileLimitBytes = kDefaultFileLimitBytes;  // files and replacements, checked when loading
  std::uint64_t fileLimitCount = kDefaultFileLimitCount;
  std::map<std::string, FileSpec> files;
  std::vector<FileReplacement> replacements;
  std::vector<Change> changes;
  std::map<int, std::string> rows;
  std::vector<int> removedRows;
  std::map<int, std::string> terms;
  std::vector<int> removedTerms;
  std::vector<DriveSpec> drives;
  std::vector<Step> steps;
  // The update record the run starts with, one stored line per entry (an unfinished one stages an
  // interrupted update).
  std::vector<std::string> record;
};

// Parses a scenario; the error names the JSON path and what is wrong.
Result<Scenario> parseScenario(const Json& json, std::filesystem::path baseDir);
// Reads and parses a file; a syntax error is reported with its line and column.
Result<Scenario> loadScenario(const std::filesystem::path& file);

}  // namespace rehearsal
