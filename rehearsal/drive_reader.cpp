/*
 * Fills an emulator::DriveConfig from one JSON object, leaving a field at its previous value when
 * its key is absent. readDrive asks an ObjectReader for the keys it knows and passes the entries
 * of the fault list to readFault, which turns command names into opcodes. Nothing is returned:
 * problems go to the shared Diagnostics, which the caller has to check before using the config.
 * finish() comes after the last key, since a key not asked for by then counts as an error.
 */
#include "rehearsal/drive_reader.h"

#include <csignal>
#include <algorithm>
#include <map>

namespace rehearsal {

namespace {

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fixedField(ObjectReader& r, std::string_view key) {
  auto s = r.bytes(key);
  if (!s) return std::nullopt;
  // Exactly N bytes still fit: for vendor N is 8, so eight pass and nine are reported. The count
  // is in bytes, so a two-byte UTF-8 letter uses two of them.
  if (s->size() > N) {
    r.diagnostics().fail(r.pathOf(key), "longer than " + std::to_string(N) + " bytes");
    return std::nullopt;
  }
  return emulator::field<N>(*s);
}

// Opcodes by number or by the names the documentation uses.
std::optional<std::uint8_t> opcode(const Json& v, const std::string& path, Diagnostics& diag) {
  // Two names share 0xBD and the rule stores just the number, so mechanism_status and
  // download_preparation produce the same opcode.
  static const std::map<std::string, std::uint8_t> names = {
      {"test_unit_ready", 0x00}, {"inquiry", 0x12},         {"send_diagnostic", 0x1D},
      {"prevent_allow", 0x1E},   {"mechanism_status", 0xBD}, {"download_preparation", 0xBD},
      {"status_query", 0xCB},    {"memory_read", 0xBC},      {"maintenance", 0xFE},
      {"page_write", 0xF0}};
  if (v.is_string()) {
    auto it = names.find(v.get<std::string>());
    if (it != names.end()) return it->second;
  }
  // Stops other texts here, before readByte, which would take a lone character as its byte value:
  // "V" would become opcode 0x56.
  if (v.is_string() && v.get<std::string>().rfind("0x", 0) != 0) {
    diag.fail(path, "unknown command \"" + v.get<std::string>() +
                        "\" (a number such as 0xF0, or test_unit_ready, inquiry, send_diagnostic, "
                        "prevent_allow, mechanism_status, download_preparation, status_query, memory_read, "
                        "maintenance, page_write)");
    return std::nullopt;
  }
  return readByte(v, path, diag);
}

void readFault(const Json& v, const std::string& path, Diagnostics& diag, emulator::FaultRule& rule) {
  ObjectReader r(v, path, diag);
  if (!r.valid()) return;
  // Asked for just to mark the key as read; otherwise finish() would report a comment as unknown.
  // It still has to be a text.
  r.string("comment");
  if (const Json* op = r.get("command")) {
    if (auto o = opcode(*op, r.pathOf("command"), diag)) rule.opcode = *o;
  } else {
    diag.fail(path, "missing \"command\" (the opcode the fault applies to)");
  }
  if (auto n = r.integer("occurrence", 0, UINT32_MAX)) rule.occurrence = static_cast<std::uint32_t>(*n);
  emulator::Outcome& o = rule.outcome;
  if (auto b = r.byte("status")) o.requestStatus = *b;
  if (auto b = r.byte("target_status")) o.targetStatus = *b;
  if (auto b = r.byte("asc")) o.asc = *b;
  if (auto b = r.byte("sense_key")) o.senseKey = *b;
  if (auto d = r.bytes("data")) o.data = std::vector<std::uint8_t>(d->begin(), d->end());
  if (auto n = r.integer("delay_ms", 0, UINT32_MAX)) o.delayMs = static_cast<std::uint32_t>(*n);
  if (auto b = r.boolean("never_completes")) o.neverCompletes = *b;
  if (auto n = r.integer("fail_next_signals", 0, 1 << 20)) o.failNextSignals = static_cast<int>(*n);
  if (auto b = r.boolean("vanish_after")) o.vanishAfter = *b;
  if (auto b = r.boolean("at_once")) {
    o.atOnce = *b;
    // Needs never_completes and delay_ms to be read already, so it stays below them. With at_once
    // true, a delay_ms of 5 is refused while 0 passes.
    if (o.atOnce && (o.neverCompletes || o.delayMs)) {
      diag.fail(r.pathOf("at_once"), "a command that completes at once neither waits nor never completes");
    }
  }
  if (auto n = r.integer("received", 0, UINT32_MAX)) o.received = static_cast<std::uint32_t>(*n);
  if (auto name = r.string("signal")) {
    static const std::pair<const char*, int> kSignals[] = {
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
    for (const auto& [text, number] : kSignals) {
      if (*name == text) o.signal = number;
    }
    // Relies on o.signal being 0 before the loop; none of the listed signals has that number, so 0
    // means no name matched.
    if (o.signal == 0) diag.fail(r.pathOf("signal"), "a signal is one of SIGTERM, SIGINT, SIGHUP and SIGQUIT");
  }
  r.finish();
}

}  // namespace

void readDrive(const Json& value, const std::string& path, Diagnostics& diag, emulator::DriveConfig& d) {
  ObjectReader r(value, path, diag);
  if (!r.valid()) return;
  r.string("comment");
  if (auto n = r.integer("adapter", 0, 255)) d.adapter = static_cast<std::uint8_t>(*n);
  if (auto n = r.integer("target", 0, 255)) d.target = static_cast<std::uint8_t>(*n);
  if (auto f = fixedField<8>(r, "vendor")) d.vendor = *f;
  if (auto f = fixedField<16>(r, "product")) d.product = *f;
  if (auto s = r.bytes("revision")) {
    if (s->size() > 4) diag.fail(r.pathOf("revision"), "longer than 4 bytes");
    d.revision = emulator::field<4>(*s, 0);
  }
  if (auto k = r.string("kind")) {
    if (*k == "256K") d.kind = emulator::ImageKind::Image256K;
    else if (*k == "256KPrep") d.kind = emulator::ImageKind::Image256KPrep;
    else if (*k == "512K") d.kind = emulator::ImageKind::Image512K;
    else diag.fail(r.pathOf("kind"), "unknown kind \"" + *k + "\" (256K, 256KPrep, 512K)");
  }
  if (auto b = r.boolean("medium")) d.medium = *b;
  if (auto b = r.boolean("tray_open")) d.trayOpen = *b;
  if (auto n = r.integer("latency_ms", 0, UINT32_MAX)) d.latencyMs = static_cast<std::uint32_t>(*n);
  if (auto b = r.boolean("finish_before_return")) d.finishBeforeReturn = *b;
  if (auto b = r.boolean("foreign")) d.foreign = *b;
  if (auto b = r.boolean("held_elsewhere")) d.heldElsewhere = *b;
  if (const Json* after = r.get("after_update")) {
    // No valid() test is needed: for a value that is not an object the constructor reports it, the
    // reads return nothing and finish() returns at once.
    ObjectReader a(*after, r.pathOf("after_update"), diag);
    if (auto s = a.bytes("revision")) {
      if (s->size() > 4) diag.fail(a.pathOf("revision"), "longer than 4 bytes");
      d.postUpdateRevision = emulator::field<4>(*s, 0);
    }
    if (auto f = fixedField<8>(a, "vendor")) d.postUpdateVendor = *f;
    if (auto f = fixedField<16>(a, "product")) d.postUpdateProduct = *f;
    a.finish();
  }
  if (auto n = r.integer("incomplete_downloads", -1, 1 << 20)) d.incompleteDownloads = static_cast<int>(*n);
  if (auto n = r.integer("vanish_after_page", 0, 127)) d.vanishAfterPage = static_cast<int>(*n);
  if (auto b = r.boolean("present")) d.present = *b;
  if (const Json* faults = r.get("faults")) {
    if (!faults->is_array()) diag.fail(r.pathOf("faults"), "expected a list of faults");
    // The list test is repeated because fail() does not leave the function, and indexing a JSON
    // object by number would throw.
    for (std::size_t i = 0; faults->is_array() && i < faults->size(); ++i) {
      emulator::FaultRule rule;
      readFault((*faults)[i], r.pathOf("faults") + "/" + std::to_string(i), diag, rule);
      // Added even when readFault reported a problem; the failure is recorded in diag alone.
      d.faults.push_back(std::move(rule));
    }
  }
  r.finish();
}

}  // namespace rehearsal
