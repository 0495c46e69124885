#pragma once
// The record's file: JSON Lines, one entry per update attempt, the user's alone (0600). It is written
// whole each time, into a file beside it that is synced and then renamed over it, so that a power cut
// leaves the old record or the new one, never half of either. Lines it cannot read are kept as they are.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace record {

using Json = nlohmann::ordered_json;

inline constexpr const char* kRecordName = "history.jsonl";

// Where the record lives: $XDG_STATE_HOME/updater, else ~/.local/state/updater. A relative
// XDG_STATE_HOME is ignored, as the base directory rules ask. Empty when neither names a place.
std::filesystem::path stateFolder(const char* xdgStateHome, const char* home);

class RecordFile {
 public:
  explicit RecordFile(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path path() const { return folder_ / kRecordName; }

  // The lines as stored; a record not yet written is empty. False with `why` when it cannot be read.
  bool load(std::vector<std::string>& lines, std::string& why) const;
  // `lines` in place of the file, synced to disk; the folder is made (0700) when missing.
  bool store(const std::vector<std::string>& lines, std::string& why) const;
  // The folder, made (0700, each missing level) when it is not there yet.
  bool makeFolder(std::string& why) const;

  // `entry` in place of the line with its id, else after the last line.
  static void put(std::vector<std::string>& lines, const Json& entry);
  // The lines that are entries (objects with an id, the fields the program reads of their types),
  // oldest first.
  static std::vector<Json> entries(const std::vector<std::string>& lines);

 private:
  std::filesystem::path folder_;
};

}  // namespace record
