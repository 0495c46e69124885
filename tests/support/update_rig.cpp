/*
 * Plays the main dialog over emulated drives and reads back what happened from the transcript. A
 * test writes an image, adds its drives to the bus and queues user steps, then `run` plays the
 * dialog to its end. The platform writes its events as JSON lines into `out`; the query methods
 * first parse whatever is new there through `lines`, so they work both during a run and after it.
 */
#include "tests/support/update_rig.h"

#include <gtest/gtest.h>

namespace rig {

// The bare name resolves against the current directory, so a `Rig` must be alive. A failed
// assertion leaves only this function; the caller goes on.
void writeImage(const std::vector<std::uint8_t>& bytes) {
  ASSERT_EQ(image::writeImageFile("CDRFIRM.BIN", bytes, true), "");
}

emulator::ImageKind driveKindOf(image::ImageClass c) {
  switch (c) {
    case image::ImageClass::Image512K: return emulator::ImageKind::Image512K;
    case image::ImageClass::Image256KPrep: return emulator::ImageKind::Image256KPrep;
    default: return emulator::ImageKind::Image256K;
  }
}

emulator::FaultRule fault(std::uint8_t opcode, std::uint32_t occurrence, emulator::Outcome outcome) {
  return emulator::FaultRule{opcode, occurrence, std::move(outcome)};
}

emulator::Outcome checkCondition(std::uint8_t asc) {
  emulator::Outcome o;
  o.asc = asc;
  return o;
}

std::vector<std::uint8_t> imageOf(image::ImageClass c, std::string version) {
  image::ImageSpec recipe;
  recipe.size = c == image::ImageClass::Image512K ? image::kSize512K : image::kSize256K;
  recipe.version = std::move(version);
  recipe.p0 = 0x5A;
  recipe.p1 = 0xA5;
  if (c == image::ImageClass::Image256KPrep) recipe.product = "RQ-1400";
  return image::buildImage(recipe);
}

bool MainDialog::initDialogEvent() {
  run::ProgramState& st = state();
  st.language = language_;
  st.image512K = class_ == image::ImageClass::Image512K;
  st.image256KPrep = class_ == image::ImageClass::Image256KPrep;
  st.image256K = class_ == image::ImageClass::Image256K;
  found = ScanDrives();
  setFocus(run::main_ids::kCancel);
  return false;
}

Rig::Rig() {
  platform.setTranscript(platform::Transcript(out, platform.clock()));
  bus.setSupportInfo(1, 4);  // four host adapters, so that drives may sit on any adapter scanned
  machine.takesSynthetic = true;
}

void Rig::image(image::ImageClass c, std::string version) {
  if (c == image::ImageClass::Image256KPrep) catalogue.setRow(res::row::kImageProduct, "RQ-1400 ");
  writeImage(imageOf(c, std::move(version)));
}

std::unique_ptr<MainDialog> Rig::run(image::ImageClass c, int language) {
  auto dlg = std::make_unique<MainDialog>(services, c, language);
  // Set before the modal loop so that scripted steps can reach the dialog while it runs; valid
  // only as long as the caller keeps the returned pointer.
  current = dlg.get();
  dlg->doModal();
  return dlg;
}

// Only queues the steps, so call it before `run`; `mark` is written during the run and must still
// exist then.
void Rig::pressUpdate(std::size_t* mark, int row, std::function<void()> before) {
  script.select("main", run::main_ids::kDriveList, row);
  script.then("main", command(run::main_ids::kUpdate), [this, mark, before] {
    if (mark) *mark = lineCount();
    if (before) before();
  });
}

const std::vector<Json>& Rig::lines() const {
  // Takes in only what was added since the last call, so `out` may grow but must not be reset.
  read_.catchUp(out.str());
  return read_.lines();
}

std::vector<Json> Rig::events(const std::string& ev) const {
  lines();
  return read_.events(ev);
}

std::vector<std::string> Rig::cdbs(std::size_t fromLine) const {
  std::vector<std::string> found;
  const std::vector<Json>& all = lines();
  for (std::size_t i = fromLine; i < all.size(); ++i)
    if (all[i]["ev"] == "cdb") found.push_back(all[i]["cdb"].get<std::string>());
  return found;
}

std::vector<std::string> Rig::messageBoxes() const {
  std::vector<std::string> texts;
  for (const Json& j : events("msgbox")) texts.push_back(j["text"].get<std::string>());
  return texts;
}

Json Rig::opened(const std::string& screen) const {
  lines();
  const Json* open = read_.firstOpen(screen);
  // A screen that never opened gives a null value, not an empty object.
  return open ? *open : Json();
}

// Goes through the transcript in order, each opening or list change replacing the entries before
// it; empty if neither occurred.
std::vector<std::string> Rig::driveList() const {
  std::vector<std::string> entries;
  for (const Json& j : lines()) {
    if (j["ev"] == "screen" && j["screen"] == "main" && j["action"] == "open") {
      entries = j["lists"]["1001"].get<std::vector<std::string>>();
    } else if (j["ev"] == "list" && j["screen"] == "main" && j["id"] == "1001") {
      entries = j["entries"].get<std::vector<std::string>>();
    }
  }
  return entries;
}

std::vector<std::string> Rig::screensOpened() const {
  lines();
  return read_.screensOpened();
}

}  // namespace rig
