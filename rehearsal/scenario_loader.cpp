// Reading a scenario file into the model, strictly: unknown keys and out-of-range values are errors
// with their JSON path.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/locale_id.h"
#include "rehearsal/drive_reader.h"
#include "rehearsal/scenario.h"

namespace rehearsal {

namespace {

// The names that steps and triggers may use. checkScreen spells the same six out in its message,
// so a screen added here has to be added there too.
const std::set<std::string> kScreens = {"terms", "notice", "main", "transfer", "result", "version"};

// The callers here ignore the result and store the name anyway: the failure kept in diag is
// enough, because parseScenario hands out no scenario once diag has failed.
bool checkScreen(const std::string& screen, const std::string& path, Diagnostics& diag) {
  if (kScreens.count(screen)) return true;
  diag.fail(path, "unknown screen \"" + screen + "\" (terms, notice, main, transfer, result, version)");
  return false;
}

// Judges the text of the name and does not look at the disk. "a/b.img" passes, and so does "a..b",
// because ".." counts only as a whole path component; "a/../b", an absolute path and the empty
// name fail.
bool checkFileName(const std::string& name, const std::string& path, Diagnostics& diag) {
  const std::filesystem::path p(name);
  bool bad = name.empty() || p.is_absolute();
  for (const auto& part : p) {
    if (part == "..") bad = true;
  }
  if (bad) diag.fail(path, "\"" + name + "\" is not a plain name inside the working directory");
  return !bad;
}

// The braces pick the vector's iterator-range constructor, since iterators do not convert to
// bytes. A negative char wraps modulo 256, so the byte 0xFF stays 0xFF.
std::vector<std::uint8_t> toBytes(const std::string& s) { return {s.begin(), s.end()}; }

// Fills out.build from the keys that are present; an absent key leaves the value ImageSpec starts
// with, except for the mark, which is cleared here. A text found too long is still stored, but the
// failure in diag keeps parseScenario from returning the scenario.
void readImage(const Json& v, const std::string& path, Diagnostics& diag, ImageSpec& out) {
  ObjectReader r(v, path, diag);
  if (!r.valid()) return;
  image::ImageSpec& img = out.build;
  // A scenario's image lives only in its scratch folder and goes only to emulated drives (with --sg the
  // runner refuses it unless told the drives are emulated), so it carries the mark only when asked:
  // the bytes, sums and transcripts of a scenario stay what its fields say.
  img.mark = false;
  // 64 MiB, or 67108864 bytes. One bound serves the size, the two offsets and the position of a
  // patch, and it fits the 32-bit type that the offsets are narrowed to below.
  const std::int64_t maxSize = 64ll << 20;
  if (auto cls = r.string("class")) {
    // A class names the usual size; the 256 KiB classes differ only by the catalogue's row 150.
    if (*cls == "512K") img.size = image::kSize512K;
    else if (*cls == "256K" || *cls == "256KPrep") img.size = image::kSize256K;
    else diag.fail(r.pathOf("class"), "unknown image class \"" + *cls + "\" (256K, 256KPrep, 512K)");
  }
  // Read after the class so that an explicit size wins: {"class": "512K", "size": 1000} gives 1000
  // bytes.
  if (auto n = r.integer("size", 0, maxSize)) img.size = static_cast<std::size_t>(*n);
  if (auto s = r.bytes("vendor")) {
    if (s->size() > image::kVendorLength) diag.fail(r.pathOf("vendor"), "longer than 8 bytes");
    img.vendor = *s;
  }
  if (auto s = r.bytes("product")) {
    if (s->size() > image::kProductLength) diag.fail(r.pathOf("product"), "longer than 16 bytes");
    img.product = *s;
  }
  if (auto s = r.bytes("version")) {
    if (s->size() > 4) diag.fail(r.pathOf("version"), "longer than 4 bytes");
    img.version = *s;
  }
  if (auto b = r.boolean("synthetic_mark")) img.mark = *b;
  if (auto b = r.byte("p0")) img.p0 = *b;
  if (auto b = r.byte("p1")) img.p1 = *b;
  if (auto b = r.byte("p2")) img.p2 = *b;
  // 0 is a legal offset, so the number alone cannot show whether the scenario gave one; the flag
  // beside it records that. The same holds for the product offset.
  if (auto n = r.integer("vendor_offset", 0, maxSize)) {
    img.vendorOffset = static_cast<std::uint32_t>(*n);
    out.vendorOffsetGiven = true;
  }
  if (auto n = r.integer("product_offset", 0, maxSize)) {
    img.productOffset = static_cast<std::uint32_t>(*n);
    out.productOffsetGiven = true;
  }
  if (const Json* fill = r.get("fill")) {
    ObjectReader f(*fill, r.pathOf("fill"), diag);
    auto seed = f.integer("seed", 0, UINT32_MAX);
    auto byte = f.byte("byte");
    f.finish();
    if (seed && byte) diag.fail(r.pathOf("fill"), "give either seed or byte");
    if (seed) img.seed = static_cast<std::uint32_t>(*seed);
    if (byte) img.fill = *byte;
  }
  if (const Json* patches = r.get("bytes")) {
    const std::string pp = r.pathOf("bytes");
    if (!patches->is_array()) {
      diag.fail(pp, "expected a list of {\"at\": OFFSET, \"data\": BYTES}");
    } else {
      for (std::size_t i = 0; i < patches->size(); ++i) {
        ObjectReader p((*patches)[i], pp + "/" + std::to_string(i), diag);
        auto at = p.integer("at", 0, maxSize);
        auto data = p.bytes("data");
        p.finish();
        // An "at" that was refused also arrives here as an empty optional. The test for an earlier
        // failure keeps it from drawing a second complaint that it is missing.
        if (!diag.failed() && (!at || !data)) diag.fail(p.path(), "needs both \"at\" and \"data\"");
        if (at && data) img.patches.push_back({static_cast<std::size_t>(*at), toBytes(*data)});
      }
    }
  }
  r.finish();
}

// Reads one recipe for a file. Each kind that is present raises kinds and overwrites out.kind, so
// the branches need not exclude one another: {"copy": "a", "empty": true} ends with 2 and {} with
// 0, and the check at the end refuses both.
void readFile(const Json& v, const std::string& path, Diagnostics& diag, const std::filesystem::path& base,
              FileSpec& out) {
  ObjectReader r(v, path, diag);
  if (!r.valid()) return;
  int kinds = 0;
  if (const Json* img = r.get("image")) {
    ++kinds;
    out.kind = FileSpec::Kind::Image;
    readImage(*img, r.pathOf("image"), diag, out.image);
  }
  if (auto copy = r.string("copy")) {
    ++kinds;
    out.kind = FileSpec::Kind::Copy;
    std::filesystem::path from(*copy);
    // A relative source is resolved against base, which loadScenario sets to the folder of the
    // scenario file, not against the current directory. The source is looked for while loading, so
    // a wrong name is reported with its JSON path.
    out.copyFrom = from.is_absolute() ? from : base / from;
    if (!std::filesystem::is_regular_file(out.copyFrom)) {
      diag.fail(r.pathOf("copy"), "no file at " + out.copyFrom.string());
    }
  }
  if (auto b = r.bytes("bytes")) {
    ++kinds;
    out.kind = FileSpec::Kind::Bytes;
    out.bytes = *b;
  }
  const std::pair<const char*, FileSpec::Kind> flags[] = {{"empty", FileSpec::Kind::Empty},
                                                          {"dir", FileSpec::Kind::Directory},
                                                          {"fifo", FileSpec::Kind::Fifo},
                                                          {"missing", FileSpec::Kind::Missing}};
  for (const auto& [key, kind] : flags) {
    if (auto flag = r.boolean(key)) {
      // {"empty": false} would say nothing about what the file is, so false is an error instead of
      // another way to leave the key out.
      if (!*flag) diag.fail(r.pathOf(key), "only true is meaningful here");
      ++kinds;
      out.kind = kind;
    }
  }
  r.finish();
  if (!diag.failed() && kinds != 1) {
    diag.fail(path, "give exactly one of image, copy, bytes, empty, dir, fifo, missing");
  }
}

// Reads the moment at which a change or a replacement happens. As in readFile, the kinds found are
// counted, the last one read sets t.kind, and a total other than 1 is refused. Whether a step
// number exists cannot be judged here, because the steps are read later; checkStep in
// parseScenario does that.
void readTrigger(const Json& v, const std::string& path, Diagnostics& diag, Trigger& t) {
  ObjectReader r(v, path, diag);
  if (!r.valid()) return;
  int kinds = 0;
  if (auto step = r.integer("step", 0, 1 << 20)) {
    ++kinds;
    t.kind = Trigger::Kind::Step;
    t.step = static_cast<int>(*step);
  }
  if (auto screen = r.string("screen")) {
    ++kinds;
    checkScreen(*screen, r.pathOf("screen"), diag);
    t.screen = *screen;
    t.kind = Trigger::Kind::ScreenOpen;
    if (auto action = r.string("action")) {
      if (*action == "close") t.kind = Trigger::Kind::ScreenClose;
      else if (*action != "open") diag.fail(r.pathOf("action"), "expected \"open\" or \"close\"");
    }
  }
  if (auto text = r.string("msgbox")) {
    ++kinds;
    t.kind = Trigger::Kind::MessageBox;
    t.text = *text;
  }
  // Keyboard reads and commands are numbered from 1, as ScenarioScript raises its counters before
  // comparing, while time 0 is a legal moment. The three kinds share t.at, which holds a count or
  // milliseconds depending on t.kind.
  const std::tuple<const char*, Trigger::Kind, std::int64_t> counted[] = {
      {"keyboard_read", Trigger::Kind::KeyboardRead, 1}, {"time_ms", Trigger::Kind::Time, 0},
      {"command", Trigger::Kind::Command, 1}};
  for (const auto& [key, kind, lowest] : counted) {
    if (auto n = r.integer(key, lowest, INT64_MAX)) {
      ++kinds;
      t.kind = kind;
      t.at = static_cast<std::uint64_t>(*n);
    }
  }
  if (auto n = r.integer("occurrence", 1, 1 << 20)) {
    t.occurrence = static_cast<int>(*n);
    if (t.kind == Trigger::Kind::KeyboardRead || t.kind == Trigger::Kind::Time || t.kind == Trigger::Kind::Command) {
      diag.fail(r.pathOf("occurrence"), "\"occurrence\" counts screens and message boxes");
    }
  }
  r.finish();
  if (!diag.failed() && kinds != 1) {
    diag.fail(path, "give exactly one of step, screen, msgbox, keyboard_read, time_ms, command");
  }
}

// needsWhen tells the two uses apart: an entry of "replace_files" stands alone and must say when
// it happens, while one inside a step or a change takes its moment from there and must not. The
// name and the recipe are required in both.
void readReplacement(const Json& v, const std::string& path, Diagnostics& diag,
                     const std::filesystem::path& base, FileReplacement& rep, bool needsWhen) {
  ObjectReader r(v, path, diag);
  if (!r.valid()) return;
  if (const Json* when = r.get("when")) {
    if (!needsWhen) diag.fail(r.pathOf("when"), "a replacement in a step or a change happens when that one does");
    readTrigger(*when, r.pathOf("when"), diag, rep.when);
  } else if (needsWhen) {
    diag.fail(path, "missing \"when\"");
  }
  if (auto name = r.string("name")) {
    checkFileName(*name, r.pathOf("name"), diag);
    rep.name = *name;
  } else {
    diag.fail(path, "missing \"name\"");
  }
  if (const Json* with = r.get("with")) {
    readFile(*with, r.pathOf("with"), diag, base, rep.with);
  } else {
    diag.fail(path, "missing \"with\"");
  }
  r.finish();
}

// An identification field of a drive change: at most N bytes, padded as the drive pads it.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> driveField(ObjectReader& r, std::string_view key, std::uint8_t pad) {
  auto s = r.bytes(key);
  if (!s) return std::nullopt;
  if (s->size() > N) r.diagnostics().fail(r.pathOf(key), "longer than " + std::to_string(N) + " bytes");
  return emulator::field<N>(*s, pad);
}

// {"drive": N, "medium": B, "tray_open": B, "present": B, "revision": ..., "vendor": ..., "product": ...}
// inside a step, a change or a list of them.
void readDriveChange(ObjectReader& r, Diagnostics& diag, std::size_t driveCount, std::vector<DriveChange>& out) {
  // A step or change need not touch a drive, so without these keys nothing is added to out. The
  // list has to match the keys read below: one left out here would be passed over when it stands
  // alone.
  const char* const keys[] = {"drive", "medium", "tray_open", "present", "revision", "vendor", "product"};
  if (std::none_of(std::begin(keys), std::end(keys), [&](const char* k) { return r.has(k); })) return;
  DriveChange c;
  if (auto d = r.integer("drive", 0, 27)) c.drive = static_cast<int>(*d);
  c.medium = r.boolean("medium");
  c.trayOpen = r.boolean("tray_open");
  c.present = r.boolean("present");
  c.revision = driveField<4>(r, "revision", 0);
  c.vendor = driveField<8>(r, "vendor", ' ');
  c.product = driveField<16>(r, "product", ' ');
  // Drives are numbered from 0, so with two drives 0 and 1 pass and 2 fails. The test also runs
  // when "drive" is absent, so a scenario without drives refuses a change that relies on the
  // default number.
  if (static_cast<std::size_t>(c.drive) >= driveCount) {
    diag.fail(r.pathOf("drive"), "the scenario has " + std::to_string(driveCount) + " drive(s)");
  }
  if (!c.medium && !c.trayOpen && !c.present && !c.revision && !c.vendor && !c.product && !diag.failed()) {
    diag.fail(r.path(), "a drive change needs medium, tray_open, present, revision, vendor or product");
  }
  out.push_back(c);
}

// A drive change given in place ("drive": N, ...) and a list of them ("drives": [...]).
void readDriveChanges(ObjectReader& r, Diagnostics& diag, std::size_t driveCount, std::vector<DriveChange>& out) {
  readDriveChange(r, diag, driveCount, out);
  if (const Json* list = r.get("drives")) {
    if (!list->is_array()) diag.fail(r.pathOf("drives"), "expected a list of drive changes");
    // Reporting a failure does not leave the function, so the loop tests the type again: an object
    // has a size too, and indexing it by number would make the JSON library throw. The list loops
    // in parseScenario do the same.
    for (std::size_t i = 0; list->is_array() && i < list->size(); ++i) {
      ObjectReader d((*list)[i], r.pathOf("drives") + "/" + std::to_string(i), diag);
      readDriveChange(d, diag, driveCount, out);
      d.finish();
    }
  }
}

// An absent key stays empty and leaves that key as it is held, while false releases it;
// ScenarioScript::apply overwrites just the ones given.
void readKeys(const Json& v, const std::string& path, Diagnostics& diag, HeldKeys& keys) {
  ObjectReader r(v, path, diag);
  keys.shift = r.boolean("shift");
  keys.ctrl = r.boolean("ctrl");
  keys.alt = r.boolean("alt");
  r.finish();
}

// A list entry: by position (number) or by its text.
void readEntry(ObjectReader& r, std::string_view key, Step& s) {
  const Json* v = r.get(key);
  if (!v) return;
  if (v->is_string()) {
    s.entryText = v->get<std::string>();
  } else if (v->is_boolean() && v->get<bool>() && key == "dblclick") {
    // For a negative index inputFor changes no selection and sends just the notification. A number
    // in the scenario cannot produce it, as readInteger is given 0 as its lowest value.
    s.index = -1;  // the entry selected now
  } else if (auto n = readInteger(*v, r.pathOf(key), r.diagnostics(), 0, 1000)) {
    s.index = static_cast<int>(*n);
  }
}

// Reads the actions first, then the keys that qualify an action and so need s.action set, then the
// keys, drives and file a step may change besides. The checks across keys come last. It relies on
// sc.drives and sc.baseDir being filled in already, which is why parseScenario reads the drives
// before the steps.
void readStep(const Json& v, const std::string& path, Diagnostics& diag, const Scenario& sc, Step& s) {
  ObjectReader r(v, path, diag);
  if (!r.valid()) return;
  s.path = path;
  r.string("comment");
  if (auto screen = r.string("screen")) {
    checkScreen(*screen, r.pathOf("screen"), diag);
    s.screen = *screen;
  }
  int actions = 0;
  auto action = [&](Step::Action a) {
    ++actions;
    s.action = a;
  };
  if (auto id = r.integer("click", 0, 65535)) {
    action(Step::Action::Click);
    s.control = static_cast<int>(*id);
  }
  if (r.has("select")) {
    action(Step::Action::Select);
    readEntry(r, "select", s);
  }
  if (r.has("dblclick")) {
    action(Step::Action::DoubleClick);
    readEntry(r, "dblclick", s);
  }
  const std::pair<const char*, Step::Action> flags[] = {{"focus_loss", Step::Action::FocusLoss},
                                                        {"close_up", Step::Action::CloseUp},
                                                        {"enter", Step::Action::Enter},
                                                        {"escape", Step::Action::Escape},
                                                        {"close", Step::Action::CloseBox}};
  for (const auto& [key, a] : flags) {
    if (auto flag = r.boolean(key)) {
      if (!*flag) diag.fail(r.pathOf(key), "only true is meaningful here");
      action(a);
    }
  }
  if (auto id = r.integer("sysmenu", 0, 65535)) {
    action(Step::Action::SystemMenu);
    s.commandId = static_cast<unsigned>(*id);
  }
  if (auto text = r.string("on_msgbox")) {
    action(Step::Action::MessageBox);
    s.text = *text;
  }
  // At most 24 hours, 86400000 ms. The test needs "on_msgbox" to have been read above. A value of
  // 0 means no wait, since the script pauses only for a nonzero one.
  if (auto ms = r.integer("after_ms", 0, 24ll * 60 * 60 * 1000)) {
    if (s.action != Step::Action::MessageBox) diag.fail(r.pathOf("after_ms"), "only with on_msgbox");
    s.answerAfterMs = static_cast<std::uint32_t>(*ms);
  }
  if (auto answer = r.string("answer")) {
    if (s.action != Step::Action::MessageBox) diag.fail(r.pathOf("answer"), "only with on_msgbox");
    if (*answer == "escape") {
      s.boxAnswer = platform::BoxAnswer::Escape;
    } else if (*answer == "close") {
      s.boxAnswer = platform::BoxAnswer::CloseBox;
    } else if (*answer != "ok") {
      diag.fail(r.pathOf("answer"), "ok, escape or close");
    }
  }
  // Refused beside "click", which stores its control in the same field. When a list action comes
  // without it, listControl looks for the one list on the screen.
  if (auto id = r.integer("id", 0, 65535)) {
    if (s.action != Step::Action::Select && s.action != Step::Action::DoubleClick &&
        s.action != Step::Action::FocusLoss && s.action != Step::Action::CloseUp) {
      diag.fail(r.pathOf("id"), "\"id\" names the list of select, dblclick, focus_loss or close_up");
    }
    s.control = static_cast<int>(*id);
  }
  if (const Json* keys = r.get("keys")) readKeys(*keys, r.pathOf("keys"), diag, s.keys);
  readDriveChanges(r, diag, sc.drives.size(), s.drives);
  if (const Json* rep = r.get("replace_file")) {
    FileReplacement fr;
    readReplacement(*rep, r.pathOf("replace_file"), diag, sc.baseDir, fr, false);
    s.files.push_back(std::move(fr));
  }
  r.finish();
  // The checks below judge the step as a whole and would mislead if a key had been refused and had
  // left its field empty.
  if (diag.failed()) return;
  if (actions > 1) diag.fail(path, "a step does one thing: click, select, dblclick, focus_loss, close_up, "
                                   "enter, escape, close, sysmenu or on_msgbox");
  // A step without an action is allowed as long as it changes keys, drives or files. The key tests
  // ask whether a value was given, not whether it is true, so {"keys": {"shift": false}} counts as
  // doing something.
  if (actions == 0 && !s.keys.shift && !s.keys.ctrl && !s.keys.alt && s.drives.empty() && s.files.empty()) {
    diag.fail(path, "the step does nothing");
  }
  // ScenarioScript::carryOutPassiveSteps runs such a step without looking at the screen, so a name
  // here would promise a check that is not made.
  if (actions == 0 && !s.screen.empty()) {
    diag.fail(r.pathOf("screen"), "a step without an action is not addressed to a screen");
  }
  if (s.action == Step::Action::MessageBox && !s.screen.empty()) {
    diag.fail(r.pathOf("screen"), "message boxes are matched by their text, not by a screen");
  }
}

// Reads a change that is tied to a trigger instead of to a place in the list of steps. It shares
// the keys, drives and file parts with readStep, but has no action and must have a "when".
void readChange(const Json& v, const std::string& path, Diagnostics& diag, const Scenario& sc, Change& c) {
  ObjectReader r(v, path, diag);
  if (!r.valid()) return;
  r.string("comment");
  if (const Json* when = r.get("when")) {
    readTrigger(*when, r.pathOf("when"), diag, c.when);
  } else {
    diag.fail(path, "missing \"when\"");
  }
  if (const Json* keys = r.get("keys")) readKeys(*keys, r.pathOf("keys"), diag, c.keys);
  readDriveChanges(r, diag, sc.drives.size(), c.drives);
  if (const Json* rep = r.get("replace_file")) {
    FileReplacement fr;
    readReplacement(*rep, r.pathOf("replace_file"), diag, sc.baseDir, fr, false);
    c.files.push_back(std::move(fr));
  }
  r.finish();
  if (!diag.failed() && !c.keys.shift && !c.keys.ctrl && !c.keys.alt && c.drives.empty() && c.files.empty()) {
    diag.fail(path, "the change does nothing");
  }
}

// "0411": the language identifier itself; any other text, or {"posix": TEXT}, a POSIX locale string
// (well formed or not) that the platform turns into the identifier as it does the system's.
void readLocale(const Json& v, const std::string& path, Diagnostics& diag, Scenario& sc) {
  std::optional<std::string> posix;
  if (v.is_string()) {
    const std::string text = v.get<std::string>();
    // Exactly four hexadecimal digits make an identifier: "0411" is one, while "041" is taken as
    // POSIX text. Writing {"posix": "0411"} has the same digits treated as POSIX text. The cast is
    // needed because isxdigit is undefined for a negative char.
    const bool identifier =
        text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (identifier) {
      sc.locale = text;
      return;
    }
    posix = text;
  } else if (v.is_object()) {
    ObjectReader r(v, path, diag);
    posix = r.string("posix");
    r.finish();
    if (!posix && !diag.failed()) diag.fail(path, "missing \"posix\"");
  } else {
    diag.fail(path, "expected four hexadecimal digits such as \"0411\", a POSIX locale such as \"ja_JP.UTF-8\" "
                    "or {\"posix\": TEXT}");
  }
  if (!posix) return;
  sc.posixLocale = *posix;
  sc.locale = platform::windowsLanguageId(*posix);
}

void readCatalogue(const Json& v, const std::string& path, Diagnostics& diag, Scenario& sc) {
  ObjectReader r(v, path, diag);
  if (!r.valid()) return;
  // JSON keys are strings, so ids arrive as text. The whole key has to be a number in range: "150"
  // gives 150, while "12a" stops before its end, and "-1" and "70000" fall outside 0 to 65535.
  auto rowId = [&](const std::string& key, const std::string& p) -> std::optional<int> {
    int id = -1;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (ec == std::errc() && end == key.data() + key.size() && id >= 0 && id <= 65535) return id;
    diag.fail(p, "\"" + key + "\" is not a row id");
    return std::nullopt;
  };
  auto textMap = [&](const char* key, std::map<int, std::string>& out) {
    const Json* m = r.get(key);
    if (!m) return;
    if (!m->is_object()) {
      diag.fail(r.pathOf(key), "expected an object of id: text");
      return;
    }
    for (auto it = m->begin(); it != m->end(); ++it) {
      const std::string p = r.pathOf(key) + "/" + it.key();
      auto id = rowId(it.key(), p);
      auto text = readBytes(it.value(), p, diag);
      if (id && text) out[*id] = *text;
    }
  };
  auto idList = [&](const char* key, std::vector<int>& out) {
    const Json* m = r.get(key);
    if (!m) return;
    if (!m->is_array()) {
      diag.fail(r.pathOf(key), "expected a list of ids");
      return;
    }
    for (std::size_t i = 0; i < m->size(); ++i) {
      if (auto n = readInteger((*m)[i], r.pathOf(key) + "/" + std::to_string(i), diag, 0, 65535)) {
        out.push_back(static_cast<int>(*n));
      }
    }
  };
  textMap("rows", sc.rows);
  idList("remove_rows", sc.removedRows);
  textMap("terms", sc.terms);
  idList("remove_terms", sc.removedTerms);
  r.finish();
}

// The bytes a recipe puts on disk (a copy: the size of its source now).
std::uint64_t bytesOf(const FileSpec& f) {
  switch (f.kind) {
    case FileSpec::Kind::Image:
      return f.image.build.size;
    case FileSpec::Kind::Bytes:
      return f.bytes.size();
    case FileSpec::Kind::Copy: {
      // The overload with an error code does not throw; a source that cannot be measured counts as
      // 0 bytes.
      std::error_code ec;
      const auto size = std::filesystem::file_size(f.copyFrom, ec);
      return ec ? 0 : size;
    }
    // No content to add, though an empty file, a directory and a fifo still count as files in
    // checkFileLimits, which skips just the missing ones.
    case FileSpec::Kind::Empty:
    case FileSpec::Kind::Directory:
    case FileSpec::Kind::Fifo:
    case FileSpec::Kind::Missing:
      break;
  }
  return 0;
}

// Everything the run would write into its working directory, before any of it is written: the first
// file that takes the total past a limit is named.
void checkFileLimits(const Scenario& sc, Diagnostics& diag) {
  // The totals run over the files and the replacements alike, and a replacement is added to the
  // file it replaces: a 10-byte file replaced by 10 bytes counts as 20 bytes and 2 files.
  std::uint64_t bytes = 0, count = 0;
  auto add = [&](const FileSpec& f, const std::string& path) {
    // After a failure the rest is skipped, so the message names the file that crossed the limit
    // and not a later one. A failure from reading the scenario also ends the count, as the recipes
    // may be half filled.
    if (diag.failed() || f.kind == FileSpec::Kind::Missing) return;
    bytes += bytesOf(f);
    ++count;
    if (bytes > sc.fileLimitBytes) {
      diag.fail(path, "the scenario's files would hold " + std::to_string(bytes) +
                          " bytes, more than file_limit_bytes allows (" + std::to_string(sc.fileLimitBytes) + ")");
    } else if (count > sc.fileLimitCount) {
      diag.fail(path, "the scenario would make " + std::to_string(count) +
                          " files, more than file_limit_count allows (" + std::to_string(sc.fileLimitCount) + ")");
    }
  };
  for (const auto& [name, recipe] : sc.files) add(recipe, "/files/" + name);
  for (std::size_t i = 0; i < sc.replacements.size(); ++i) {
    add(sc.replacements[i].with, "/replace_files/" + std::to_string(i) + "/with");
  }
  for (const auto& step : sc.steps) {
    for (const auto& rep : step.files) add(rep.with, step.path + "/replace_file/with");
  }
  for (std::size_t i = 0; i < sc.changes.size(); ++i) {
    for (const auto& rep : sc.changes[i].files) add(rep.with, "/changes/" + std::to_string(i) + "/replace_file/with");
  }
}

// SAX handler that records the first syntax error and the first key given twice in one object.
struct SyntaxCheck {
  std::string problem;
  std::size_t position = 0;
  // A stack with one set for each object still open, so a name may recur at another depth: {"a":
  // {"a": 1}} passes and {"a": 1, "a": 2} does not.
  std::vector<std::set<std::string>> keys;
  std::size_t lastPosition = 0;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) {
    keys.emplace_back();
    return true;
  }
  bool key(std::string& k) {
    // Between start_object() and end_object() there is a set to look at, so back() is valid here.
    // Returning false ends the pass; position stays 0, and loadScenario then leaves out the line
    // and column.
    if (!keys.back().insert(k).second) {
      problem = "key \"" + k + "\" is given twice in one object";
      return false;
    }
    return true;
  }
  bool end_object() {
    keys.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t pos, const std::string& token, const nlohmann::detail::exception& ex) {
    position = pos;
    std::string what = ex.what();
    const auto colon = what.rfind(": ");
    problem = "JSON syntax error near \"" + token + "\"" +
              (colon == std::string::npos ? std::string() : what.substr(colon));
    return false;
  }
};

}  // namespace

// Builds the scenario from parsed JSON. The order of the sections matters: the drives come before
// the changes and steps, which check drive numbers against them, and whatever needs the finished
// lists (step numbers, file limits, the adapter count) waits until the end. A failure does not
// stop the reading; the result is decided once, on the last lines.
Result<Scenario> parseScenario(const Json& json, std::filesystem::path baseDir) {
  Diagnostics diag;
  Scenario sc;
  sc.baseDir = std::move(baseDir);
  ObjectReader r(json, "", diag);
  // Needed because 0 is a legal count: without the flag, "adapters": 0 would be raised below to
  // fit the drives.
  bool adaptersGiven = false;
  if (r.valid()) {
    if (auto d = r.string("description")) sc.description = *d;
    r.string("comment");
    if (const Json* loc = r.get("locale")) readLocale(*loc, r.pathOf("locale"), diag, sc);
    if (const Json* sup = r.get("support")) {
      ObjectReader s(*sup, r.pathOf("support"), diag);
      if (auto st = s.integer("status", 0, 255)) sc.supportStatus = static_cast<int>(*st);
      if (auto ad = s.integer("adapters", 0, 255)) {
        sc.adapters = static_cast<int>(*ad);
        adaptersGiven = true;
      }
      s.finish();
    }
    if (auto o = r.boolean("other_instance")) sc.otherInstance = *o;
    if (auto n = r.integer("event_failures", -1, 1 << 20)) sc.eventFailures = static_cast<int>(*n);
    if (auto n = r.integer("signal_failures", -1, 1 << 20)) sc.signalFailures = static_cast<int>(*n);
    if (const Json* list = r.get("fail_signals")) {
      if (!list->is_array()) diag.fail(r.pathOf("fail_signals"), "expected a list of signal creation numbers");
      for (std::size_t i = 0; list->is_array() && i < list->size(); ++i) {
        if (auto n = readInteger((*list)[i], r.pathOf("fail_signals") + "/" + std::to_string(i), diag, 1,
                                 INT64_MAX)) {
          sc.failedSignalNumbers.push_back(static_cast<std::uint64_t>(*n));
        }
      }
    }
    if (const Json* list = r.get("fail_events")) {
      if (!list->is_array()) diag.fail(r.pathOf("fail_events"), "expected a list of event creation numbers");
      for (std::size_t i = 0; list->is_array() && i < list->size(); ++i) {
        if (auto n = readInteger((*list)[i], r.pathOf("fail_events") + "/" + std::to_string(i), diag, 1, INT64_MAX)) {
          sc.failedEventNumbers.push_back(static_cast<std::uint64_t>(*n));
        }
      }
    }
    if (auto st = r.boolean("strict")) sc.strict = *st;
    if (auto ms = r.integer("time_limit_ms", 1, INT64_MAX)) sc.timeLimitMs = static_cast<std::uint64_t>(*ms);
    if (auto n = r.integer("step_limit", 1, INT64_MAX)) sc.stepLimit = static_cast<std::uint64_t>(*n);
    if (auto n = r.integer("transcript_limit_bytes", 1, INT64_MAX)) {
      sc.transcriptLimitBytes = static_cast<std::uint64_t>(*n);
    }
    // Zero is a usable limit here, unlike for the limits above: a file count of 0 refuses a
    // scenario that makes even one file, and 0 bytes still lets empty files and directories
    // through.
    if (auto n = r.integer("file_limit_bytes", 0, INT64_MAX)) sc.fileLimitBytes = static_cast<std::uint64_t>(*n);
    if (auto n = r.integer("file_limit_count", 0, INT64_MAX)) sc.fileLimitCount = static_cast<std::uint64_t>(*n);
    if (const Json* cat = r.get("catalogue")) readCatalogue(*cat, r.pathOf("catalogue"), diag, sc);
    if (const Json* entries = r.get("record")) {
      if (!entries->is_array()) diag.fail(r.pathOf("record"), "expected a list of update record entries");
      for (std::size_t i = 0; entries->is_array() && i < entries->size(); ++i) {
        const Json& entry = (*entries)[i];
        // The order of the tests matters: indexing a constant object by a key it lacks is
        // undefined in the JSON library, so contains() has to come first.
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) {
          diag.fail(r.pathOf("record") + "/" + std::to_string(i), "expected an entry: an object with a text \"id\"");
          continue;
        }
        sc.record.push_back(entry.dump());
      }
    }
    if (const Json* files = r.get("files")) {
      if (!files->is_object()) diag.fail(r.pathOf("files"), "expected an object of name: file");
      for (auto it = files->begin(); files->is_object() && it != files->end(); ++it) {
        const std::string p = r.pathOf("files") + "/" + it.key();
        checkFileName(it.key(), p, diag);
        readFile(it.value(), p, diag, sc.baseDir, sc.files[it.key()]);
      }
    }
    if (const Json* drives = r.get("drives")) {
      if (!drives->is_array()) diag.fail(r.pathOf("drives"), "expected a list of drives");
      for (std::size_t i = 0; drives->is_array() && i < drives->size(); ++i) {
        DriveSpec d;
        const std::string p = r.pathOf("drives") + "/" + std::to_string(i);
        readDrive((*drives)[i], p, diag, d.config);
        // Two drives may share an adapter or a target but not both. A drive is appended even after
        // a failure, so j is also its place in the list: if entries 0 and 2 collide, the message
        // for 2 names drive 0.
        for (std::size_t j = 0; j < sc.drives.size(); ++j) {
          if (sc.drives[j].config.adapter == d.config.adapter && sc.drives[j].config.target == d.config.target) {
            diag.fail(p, "drive " + std::to_string(i) + " has the address of drive " + std::to_string(j));
          }
        }
        sc.drives.push_back(std::move(d));
      }
    }
    if (const Json* reps = r.get("replace_files")) {
      if (!reps->is_array()) diag.fail(r.pathOf("replace_files"), "expected a list");
      for (std::size_t i = 0; reps->is_array() && i < reps->size(); ++i) {
        FileReplacement fr;
        readReplacement((*reps)[i], r.pathOf("replace_files") + "/" + std::to_string(i), diag, sc.baseDir, fr,
                        true);
        sc.replacements.push_back(std::move(fr));
      }
    }
    if (const Json* changes = r.get("changes")) {
      if (!changes->is_array()) diag.fail(r.pathOf("changes"), "expected a list of changes");
      for (std::size_t i = 0; changes->is_array() && i < changes->size(); ++i) {
        Change c;
        readChange((*changes)[i], r.pathOf("changes") + "/" + std::to_string(i), diag, sc, c);
        sc.changes.push_back(std::move(c));
      }
    }
    if (const Json* steps = r.get("steps")) {
      if (!steps->is_array()) diag.fail(r.pathOf("steps"), "expected a list of steps");
      for (std::size_t i = 0; steps->is_array() && i < steps->size(); ++i) {
        Step s;
        readStep((*steps)[i], r.pathOf("steps") + "/" + std::to_string(i), diag, sc, s);
        sc.steps.push_back(std::move(s));
      }
    }
    r.finish();
  }
  // A trigger may name the moment after the last step, so a scenario with 3 steps accepts 0 to 3
  // and refuses 4. This has to run after the steps are read, when their number is final.
  auto checkStep = [&](const Trigger& when, const std::string& path) {
    if (!diag.failed() && when.kind == Trigger::Kind::Step && static_cast<std::size_t>(when.step) > sc.steps.size()) {
      diag.fail(path, "step " + std::to_string(when.step) + " does not exist (the scenario has " +
                          std::to_string(sc.steps.size()) + " steps)");
    }
  };
  for (const auto& rep : sc.replacements) checkStep(rep.when, "/replace_files");
  for (std::size_t i = 0; i < sc.changes.size(); ++i) checkStep(sc.changes[i].when, "/changes/" + std::to_string(i) + "/when");
  checkFileLimits(sc, diag);
  // Adapters are numbered from 0, so drives on adapters 0 and 2 give at least 3; a larger starting
  // value of sc.adapters stays.
  if (!adaptersGiven) {
    // Unless told otherwise the layer reports every adapter that holds a drive.
    for (const auto& d : sc.drives) sc.adapters = std::max(sc.adapters, d.config.adapter + 1);
  }
  if (diag.failed()) return *diag.error();
  return sc;
}

Result<Scenario> loadScenario(const std::filesystem::path& file) {
  // A stream that fails to open need not set errno; clearing it first keeps a leftover value from
  // an earlier call out of the message.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"", std::string("cannot read: ") + (errno ? std::strerror(errno) : "not opened")};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  // A first pass finds syntax errors (with their place) and keys given twice, which a plain parse
  // would let the later one win silently.
  SyntaxCheck check;
  Json::sax_parse(text, &check);
  if (!check.problem.empty()) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < check.position && i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    // A repeated key leaves position at 0, so there is no line or column to report.
    if (check.position == 0) return Error{"", check.problem};
    return Error{"", "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + check.problem};
  }
  const Json json = Json::parse(text, nullptr, false);
  // A bare file name has no parent path, so the current directory serves instead. The base is
  // absolute either way, so a relative "copy" keeps its meaning if the current directory changes
  // later.
  const auto base = file.has_parent_path() ? std::filesystem::absolute(file).parent_path()
                                           : std::filesystem::current_path();
  return parseScenario(json, base);
}

}  // namespace rehearsal
