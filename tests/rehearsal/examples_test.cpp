// The worked examples of the scenario format, played as CI plays them, with the facts each must show:
// the download's command sequence and page-write bytes, the result line and the exit.
#include <gtest/gtest.h>

#include <numeric>

#include "image/synthetic_image.h"
#include "tests/support/rehearsal_fixture.h"

namespace rehearsal {
namespace {

using nlohmann::json;
using testing::Played;
using testing::expectCleanEnd;
using testing::playScenario;

// ADD_FAILURE records the loader's message but does not stop. The std::get after it then throws on
// the error, so the test ends with the reason already reported.
Scenario example(const char* name) {
  auto loaded = loadScenario(std::filesystem::path(UPDATER_EXAMPLES_DIR) / name);
  if (auto* e = std::get_if<ScenarioError>(&loaded)) ADD_FAILURE() << name << ": " << e->text();
  return std::get<Scenario>(loaded);
}

// The image is built again from the scenario's own settings, so the expected bytes follow when the
// example file changes.
std::vector<std::uint8_t> imageOf(const Scenario& s) { return image::buildImage(s.files.at("CDRFIRM.BIN").image.build); }

// The transcript keeps a command as hexadecimal text: "F0 00 1A" becomes the bytes 0xF0, 0x00,
// 0x1A.
std::vector<std::uint8_t> cdbBytes(const json& cdbLine) {
  std::vector<std::uint8_t> out;
  std::istringstream in(cdbLine["cdb"].get<std::string>());
  for (std::string hex; in >> hex;) out.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
  return out;
}

// Every page write of `attempts` downloads of `pages` pages carries the image's bytes as the drive
// protocol lays them out, the page's data and the wait of its place.
void expectDownload(const Played& p, const std::vector<std::uint8_t>& img, int pages, int attempts) {
  const auto writes = p.cdbs("F0");
  // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
  ASSERT_EQ(writes.size(), static_cast<std::size_t>(pages * attempts));
  const std::size_t range = static_cast<std::size_t>(pages) * 4096;
  // This guards the sums and also the reads at 0xFFC7 to 0xFFCD, which lie in page 15 of the
  // image.
  ASSERT_GE(img.size(), range);
  // The sum covers all pages, not just the one being written, so it is the same in each command.
  // Even 524288 bytes of 0xFF stay far below the 32-bit limit.
  const std::uint32_t sum = std::accumulate(img.begin(), img.begin() + static_cast<std::ptrdiff_t>(range), 0u);
  for (std::size_t k = 0; k < writes.size(); ++k) {
    // Page numbers start again with each attempt: with 128 pages, write 130 is page 2 of the
    // second download.
    const int page = static_cast<int>(k % static_cast<std::size_t>(pages));
    const auto cdb = cdbBytes(writes[k]);
    // Only the low 16 bits of the sum are sent, low byte first: 0x01234567 would give 0x67, then
    // 0x45. The page number is the one byte that changes from write to write.
    const std::vector<std::uint8_t> expected = {0xF0, 0x00, img[0xFFCC], img[0xFFCD], static_cast<std::uint8_t>(page),
                                                img[0xFFC7], static_cast<std::uint8_t>(sum & 0xFF),
                                                static_cast<std::uint8_t>(sum >> 8 & 0xFF), img[0xFFC8], img[0xFFC9],
                                                img[0xFFCA], img[0xFFCB]};
    ASSERT_EQ(cdb, expected) << "page write " << k;
    const auto pageStart = img.begin() + page * 4096;
    // Unlike the sum in the command, this one covers the 4096 bytes of this page alone, so swapped
    // or repeated page data shows up here.
    EXPECT_EQ(writes[k]["out_sum"].get<std::uint32_t>(), std::accumulate(pageStart, pageStart + 4096, 0u))
        << "page " << page;
    EXPECT_EQ(writes[k]["length"], 4096);
    // The last page, 63 of 64 or 127 of 128, is given the long wait.
    EXPECT_EQ(writes[k]["timeout"], page == pages - 1 ? 50000 : 2000) << "page " << page;
  }
}

std::string resultLine(const Played& p) {
  const json* result = p.screenOpen("result");
  // Without a result screen the text in brackets is returned, so the comparison fails with a
  // readable message and no null pointer is followed.
  return result ? (*result)["controls"]["1006"].get<std::string>() : std::string("(no result screen)");
}

TEST(RehearsalExamples, StandardUpdateOfA256KImage) {
  const Scenario s = example("standard-update.json");
  const Played p = playScenario(s);
  expectCleanEnd(p);
  expectDownload(p, imageOf(s), 64, 1);
  EXPECT_EQ(p.cdbs("1D 04").size(), 1u) << "one self-test after the download";
  // The commands are matched by how they begin, so "BD" alone covers both uses. They differ in
  // byte 9: 08 for MECHANISM STATUS, 00 for the preparation.
  EXPECT_TRUE(p.cdbs("BD").empty()) << "neither MECHANISM STATUS nor a download preparation";
  EXPECT_EQ(p.cdbs("BC 00 00 00 00 91").size(), 1u);
  EXPECT_EQ(resultLine(p), "  Ver.1.00-->Ver.2.KQ  ");
  EXPECT_EQ((*p.screenOpen("result"))["controls"]["1"], "Quit");
}

TEST(RehearsalExamples, JapaneseUpdateOfA512KImage) {
  const Scenario s = example("update-512k-japanese.json");
  const Played p = playScenario(s);
  expectCleanEnd(p);
  expectDownload(p, imageOf(s), 128, 1);
  // The full list in order is needed here, because each memory read is judged by the commands
  // right before and after it.
  const auto all = p.cdbs();
  int reads = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i]["cdb"].get<std::string>().rfind("BC", 0) != 0) continue;
    ++reads;
    // The two asserts keep the looks at i - 1 and i + 1 inside the list.
    ASSERT_GT(i, 0u);
    ASSERT_LT(i + 1, all.size());
    EXPECT_EQ(all[i - 1]["cdb"].get<std::string>().substr(0, 5), "FE 01") << "memory read " << i;
    EXPECT_EQ(all[i + 1]["cdb"].get<std::string>().substr(0, 5), "FE 00") << "memory read " << i;
  }
  EXPECT_EQ(reads, 3) << "scan, read-back of the download state, verification";
  EXPECT_EQ(p.cdbs("BC 00 00 00 00 90").size(), 1u);
  EXPECT_FALSE(p.cdbs("BD 00 00 00 00 00 00 00 00 08").empty()) << "MECHANISM STATUS is the tray query";
  EXPECT_TRUE(p.cdbs("CB").empty());
  EXPECT_TRUE(p.cdbs("1D").empty()) << "no self-test for this kind";
  EXPECT_EQ(resultLine(p), "  Ver.1.00-->Ver.2.KQ  ");
  EXPECT_EQ((*p.screenOpen("result"))["controls"]["1"], "終了");
}

TEST(RehearsalExamples, UpdateWithDownloadPreparationAfterSwitchingToEnglish) {
  const Scenario s = example("update-256k-prep.json");
  const Played p = playScenario(s);
  expectCleanEnd(p);
  expectDownload(p, imageOf(s), 64, 1);
  const auto all = p.cdbs();
  const auto firstPage = std::find_if(all.begin(), all.end(), [](const json& l) {
    return l["cdb"].get<std::string>().rfind("F0", 0) == 0;
  });
  // A page write that came first would have nothing before it, and the iterator must not step back
  // past the start.
  ASSERT_NE(firstPage, all.begin());
  const auto prep = cdbBytes(*(firstPage - 1));
  EXPECT_EQ(prep[0], 0xBD);
  EXPECT_EQ(prep[9], 0x00) << "the preparation, not MECHANISM STATUS";
  // The preparation has to go to the drive being updated, here target 3 on adapter 1.
  EXPECT_EQ((*(firstPage - 1))["adapter"], 1);
  EXPECT_EQ((*(firstPage - 1))["target"], 3);
  EXPECT_TRUE(p.hasMessage("Please take out the media."));
  EXPECT_EQ(p.cdbs("1D 04").size(), 1u);
  EXPECT_EQ((*p.screenOpen("notice"))["controls"]["1"], "Next") << "English from the terms screen on";
  EXPECT_EQ(resultLine(p), "  Ver.1.00-->Ver.2.KQ  ");
}

TEST(RehearsalExamples, ThreeDownloadsThatNeverCompleteEndWithStatus33) {
  const Scenario s = example("three-attempts-512k.json");
  const Played p = playScenario(s);
  expectCleanEnd(p);
  // Three attempts of 128 pages make 384 page writes, each attempt starting again from page 0.
  expectDownload(p, imageOf(s), 128, 3);
  std::size_t retryPauses = 0;
  for (const auto& w : p.events("wait")) retryPauses += w["ms"] == 300 ? 1 : 0;
  EXPECT_EQ(retryPauses, 3000u) << "1000 pauses of 300 ms after each of the three downloads";
  // The pauses alone come to 3000 times 300 ms, that is 900000 ms of virtual time. The last line
  // cannot be earlier.
  EXPECT_GE(p.lines.back()["t"].get<std::uint64_t>(), 900000u);
  EXPECT_EQ(resultLine(p), "Error code 0x33");
}

TEST(RehearsalExamples, DiscInsertedBeforeProceedIsCaughtByTheTransferScreen) {
  const Scenario s = example("disc-inserted-before-proceed.json");
  const Played p = playScenario(s);
  expectCleanEnd(p);
  expectDownload(p, imageOf(s), 64, 1);
  // Zero stands for "not seen yet", and the box and the page write keep their first time only. A
  // box that never came leaves 0 and fails the first comparison, since 0 is later than nothing.
  std::uint64_t openedAt = 0, boxAt = 0, firstPageAt = 0;
  for (const auto& l : p.lines) {
    if (l["ev"] == "screen" && l["screen"] == "transfer" && l["action"] == "open") openedAt = l["t"];
    if (l["ev"] == "msgbox" && l["text"] == "Please take out the media." && !boxAt) boxAt = l["t"];
    if (l["ev"] == "cdb" && l["cdb"].get<std::string>().rfind("F0", 0) == 0 && !firstPageAt) firstPageAt = l["t"];
  }
  EXPECT_GT(boxAt, openedAt) << "the box comes from the transfer screen's media check";
  EXPECT_GE(firstPageAt, boxAt + 3000) << "the 3000 ms pause after the removal request";
  EXPECT_EQ(resultLine(p), "  Ver.1.00-->Ver.2.KQ  ");
}

TEST(RehearsalExamples, ADrivePluggedInLaterIsFoundByTheRescanAndUpdated) {
  const Scenario s = example("drive-plugged-in-later.json");
  const Played p = playScenario(s);
  expectCleanEnd(p);
  expectDownload(p, imageOf(s), 64, 1);
  // The whole line is compared, so the locale has to be the very first event, at time 0, with no
  // further keys.
  EXPECT_EQ(p.lines.front(), json({{"t", 0}, {"ev", "locale"}, {"posix", "en_GB.UTF-8"}, {"language_id", "0809"}}));
  // An empty list would pass this loop; the count of 64 writes checked above gives it its weight.
  for (const auto& w : p.cdbs("F0")) EXPECT_EQ(w["target"], 4) << "every page to the drive plugged in later";
  ASSERT_EQ(p.events("drive").size(), 1u);
  EXPECT_EQ(p.events("drive")[0]["present"], true);
  // The last list event is the one to look at, as it shows the entries after the rescan.
  EXPECT_EQ(p.events("list").back()["entries"].size(), 2u) << "the rescan lists both drives";
  EXPECT_EQ(resultLine(p), "  Ver.1.00-->Ver.2.KQ  ");
}

}  // namespace
}  // namespace rehearsal
