/*
 * Holds the table of faults to stage and makes the bytes for those that replace data. A kind
 * either carries its whole effect in its outcome fields or has an empty outcome and a DataShape.
 * For the latter, matrixCases calls shapeData with the baseline's answer at that point and adds
 * the result to the fault.
 */
#include "tools/fault-matrix/fault_kinds.h"

namespace fault_matrix {

const std::vector<FaultKind>& faultKinds() {
  using nlohmann::json;
  // Row order decides case order, and with it which cases the reduced sample picks. A final {} is
  // an empty optional, meaning no data fault; it is not DataShape::None, which is a data fault
  // delivering zero bytes.
  static const std::vector<FaultKind> kinds = {
      {"status-4", "request completed with error", {{"status", 4}}, {}},
      {"status-no-device", "request status 82h, no such device", {{"status", "0x82"}}, {}},
      {"status-aborted", "request status 2, aborted", {{"status", 2}}, {}},
      {"status-invalid-command", "request status 80h", {{"status", "0x80"}}, {}},
      {"status-invalid-adapter", "request status 81h", {{"status", "0x81"}}, {}},
      {"status-invalid-request", "request status E0h", {{"status", "0xE0"}}, {}},
      {"check-3a", "CHECK CONDITION, ASC 3Ah medium not present", {{"asc", "0x3A"}}, {}},
      {"check-44", "CHECK CONDITION, ASC 44h (the tray-open code)", {{"asc", "0x44"}}, {}},
      {"check-2c", "CHECK CONDITION, ASC 2Ch command sequence error", {{"asc", "0x2C"}}, {}},
      {"check-20", "CHECK CONDITION, ASC 20h invalid command", {{"asc", "0x20"}}, {}},
      {"check-04", "CHECK CONDITION, ASC 04h not ready", {{"asc", "0x04"}}, {}},
      {"check-29", "CHECK CONDITION, ASC 29h power on or reset", {{"asc", "0x29"}}, {}},
      {"check-ff", "CHECK CONDITION, ASC FFh (the page write's own failure code)", {{"asc", "0xFF"}}, {}},
      {"check-82", "CHECK CONDITION, ASC 82h (the no-device code)", {{"asc", "0x82"}}, {}},
      {"check-dd", "CHECK CONDITION, ASC DDh (the verification's failure code)", {{"asc", "0xDD"}}, {}},
      {"check-no-sense", "CHECK CONDITION whose sense says nothing (key 0, ASC 0)",
       {{"target_status", 2}, {"sense_key", 0}}, {}},
      {"target-busy", "target status BUSY", {{"target_status", 8}}, {}},
      {"target-reservation-conflict", "target status RESERVATION CONFLICT", {{"target_status", "0x18"}}, {}},
      {"data-none", "completes without a data byte", json::object(), DataShape::None},
      {"data-one", "completes with only the first data byte", json::object(), DataShape::OneByte},
      {"data-half", "completes with the first half of the data", json::object(), DataShape::Half},
      {"data-all-but-one", "completes with all but the last data byte", json::object(), DataShape::AllButOne},
      {"data-zeros", "completes with zero bytes in place of the data", json::object(), DataShape::Zeros},
      {"data-ff", "completes with FFh bytes in place of the data", json::object(), DataShape::AllFF},
      {"data-garbage", "completes with a byte pattern in place of the data", json::object(), DataShape::Pattern},
      {"data-longer", "completes with more bytes than asked", json::object(), DataShape::Longer},
      {"delay-900", "completes after 900 ms, within every time-out", {{"delay_ms", 900}}, {}},
      {"delay-2500", "completes after 2500 ms: beyond 1000 and 2000 ms time-outs", {{"delay_ms", 2500}}, {}},
      {"delay-6000", "completes after 6000 ms: beyond every time-out but the last page's",
       {{"delay_ms", 6000}}, {}},
      {"delay-60000", "completes after 60000 ms: beyond every time-out", {{"delay_ms", 60000}}, {}},
      {"never-completes", "never completes", {{"never_completes", true}}, {}},
      {"fail-next-signals-1", "the next completion signal cannot be created", {{"fail_next_signals", 1}}, {}},
      {"fail-next-signals-5", "the next five completion signals cannot be created",
       {{"fail_next_signals", 5}}, {}},
      {"vanish-after", "the drive is gone once this command is done", {{"vanish_after", true}}, {}},
      {"no-device-and-vanish", "answers no device and is gone from then on",
       {{"status", "0x82"}, {"vanish_after", true}}, {}},
  };
  return kinds;
}

Bytes shapeData(DataShape shape, const Bytes& truth, std::size_t length) {
  Bytes full = truth;
  // Brings the answer to exactly `length` first: a shorter one is padded with zeros, a longer one
  // cut. With length 5, OneByte then gives 1 byte, Half 2, AllButOne 4 and Longer 13.
  full.resize(length, 0);
  switch (shape) {
    case DataShape::None:
      return {};
    case DataShape::OneByte:
      return Bytes(full.begin(), full.begin() + (length > 0 ? 1 : 0));
    case DataShape::Half:
      // Rounds down, so a length of 1 gives no bytes.
      return Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length / 2));
    case DataShape::AllButOne:
      // The length is unsigned, so 0 - 1 would wrap to a huge value; the test keeps the end inside
      // the buffer.
      return Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length > 0 ? length - 1 : 0));
    case DataShape::Zeros:
      return Bytes(length, 0x00);
    case DataShape::AllFF:
      return Bytes(length, 0xFF);
    case DataShape::Pattern: {
      Bytes pattern(length);
      // The bytes depend on the position alone and not on the drive's answer: 5D for i = 0, 7E for
      // i = 1. The cast keeps the low byte once i * 29 + 7 passes 255, from i = 9 on.
      for (std::size_t i = 0; i < length; ++i) pattern[i] = static_cast<std::uint8_t>(0x5A ^ (i * 29 + 7));
      return pattern;
    }
    case DataShape::Longer:
      // The full answer stays in front, so only the eight EEh bytes lie beyond the length.
      full.insert(full.end(), 8, 0xEE);
      return full;
  }
  // Each enumerator returns above; only a value outside the enum gets here.
  return full;
}

}  // namespace fault_matrix
