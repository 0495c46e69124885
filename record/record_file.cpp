#include "record/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

namespace record {

namespace fs = std::filesystem;

namespace {

std::string reason(const fs::path& path, int error) { return path.string() + ": " + std::strerror(error); }

// The fields that the table and the messages read, of the types the program writes them in. A line
// that has one of them of another type was not written so by this program: it is kept, not read.
enum class Kind { Text, Integer, Flag, Object };
struct FieldKind {
  const char* key;
  Kind kind;
};
constexpr FieldKind kFields[] = {
    {"id", Kind::Text},          {"started", Kind::Text},     {"ended", Kind::Text},   {"end", Kind::Text},
    {"signal", Kind::Text},      {"download", Kind::Text},    {"meaning", Kind::Text}, {"verified", Kind::Text},
    {"trace", Kind::Text},       {"adapter", Kind::Integer},  {"target", Kind::Integer}, {"status", Kind::Integer},
    {"seen", Kind::Flag},        {"backend", Kind::Object},   {"drive", Kind::Object}, {"image", Kind::Object},
};
// Within those objects, the texts read.
constexpr const char* kObjectTexts[][2] = {
    {"backend", "kind"}, {"backend", "node"},     {"backend", "address"}, {"drive", "vendor"},
    {"drive", "product"}, {"drive", "revision"}, {"image", "class"},      {"image", "version"},
};

bool ofKind(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::Text:
      return value.is_string();
    case Kind::Integer:
      return value.is_number_integer();
    case Kind::Flag:
      return value.is_boolean();
    case Kind::Object:
      return value.is_object();
  }
  return false;
}

// An object with an id whose fields are all of their types.
bool readable(const Json& entry) {
  if (!entry.is_object() || !entry.contains("id")) return false;
  for (const FieldKind& f : kFields) {
    const auto value = entry.find(f.key);
    if (value != entry.end() && !ofKind(*value, f.kind)) return false;
  }
  for (const auto& [object, key] : kObjectTexts) {
    const auto part = entry.find(object);
    if (part == entry.end()) continue;
    const auto value = part->find(key);
    if (value != part->end() && !value->is_string()) return false;
  }
  return true;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Written into a fresh file beside `target`, synced, renamed over it, and the folder synced.
bool replaceSynced(const fs::path& target, const std::string& bytes, std::string& why) {
  const fs::path fresh = target.string() + ".new";
  ::unlink(fresh.c_str());
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    why = reason(fresh, errno);
    return false;
  }
  const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!written || ::rename(fresh.c_str(), target.c_str()) != 0) {
    why = reason(written ? target : fresh, written ? errno : error);
    ::unlink(fresh.c_str());
    return false;
  }
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

fs::path stateFolder(const char* xdgStateHome, const char* home) {
  if (xdgStateHome && *xdgStateHome && fs::path(xdgStateHome).is_absolute()) return fs::path(xdgStateHome) / "updater";
  if (home && *home) return fs::path(home) / ".local" / "state" / "updater";
  return {};
}

bool RecordFile::makeFolder(std::string& why) const {
  if (folder_.empty()) {
    why = "no home folder to keep it in";
    return false;
  }
  // Each missing level as the base directory rules want it: the user's alone.
  fs::path made;
  for (const fs::path& part : folder_) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      why = reason(made, errno);
      return false;
    }
  }
  struct stat st {};
  if (::stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = folder_.string() + ": not a folder";
    return false;
  }
  return true;
}

bool RecordFile::load(std::vector<std::string>& lines, std::string& why) const {
  lines.clear();
  // Opened without waiting: a FIFO in the record's place would hold the start (or --history) up for
  // ever, waiting for a writer. Only a regular file is the record.
  const int fd = ::open(path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;  // nothing recorded yet
    why = reason(path(), errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = path().string() + ": not a regular file";
    return false;
  }
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      why = path().string() + ": cannot be read";
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return true;
}

bool RecordFile::store(const std::vector<std::string>& lines, std::string& why) const {
  if (!makeFolder(why)) return false;
  std::string bytes;
  for (const std::string& line : lines) bytes += line + '\n';
  return replaceSynced(path(), bytes, why);
}

void RecordFile::put(std::vector<std::string>& lines, const Json& entry) {
  const std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace);
  for (std::string& stored : lines) {
    const Json old = Json::parse(stored, nullptr, false);
    if (old.is_object() && old.contains("id") && old["id"] == entry["id"]) {
      stored = line;
      return;
    }
  }
  lines.push_back(line);
}

std::vector<Json> RecordFile::entries(const std::vector<std::string>& lines) {
  std::vector<Json> out;
  for (const std::string& line : lines) {
    Json entry = Json::parse(line, nullptr, false);
    if (readable(entry)) out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace record
