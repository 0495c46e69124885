/*
 * Pins the texts of the built-in catalogue byte for byte, including line breaks, padding and the
 * ids that have no row. The tests read one shared catalogue through cat() and compare what it
 * returns for an id, a language pair or a terms text. The last test edits a copy and then reads
 * the shared catalogue again, which has to be unchanged. A change to a row's spacing or line ends
 * therefore shows up here before it reaches a screen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "res/catalogue.h"

namespace {

// Returns the shared catalogue by const reference. A test that wants to change rows has to copy it
// first, as the last one does.
const res::Catalogue& cat() { return res::Catalogue::builtIn(); }

TEST(Catalogue, RowsWithUnusualLineBreaksAndSpacesAreExact) {
  const std::string_view r108 = cat().text(108);
  EXPECT_EQ(r108.back(), '\n');
  // The second to last character here is the full stop, which shows that the closing line feed has
  // no carriage return before it.
  EXPECT_NE(r108[r108.size() - 2], '\r');  // a lone line feed
  EXPECT_EQ(r108, "Please follow the instructions below, otherwise a system problem may occur.\n");

  EXPECT_EQ(cat().text(123), "Disable 'Auto insert notification'! \r\nAre you sure to execute it?");

  const std::string_view r141 = cat().text(141);
  EXPECT_TRUE(r141.starts_with("\r\nWARNING:\r\n1. "));
  EXPECT_NE(r141.find("firmware. \r\n4. Do not abort the program."), std::string_view::npos);
  EXPECT_TRUE(r141.ends_with("program."));

  EXPECT_EQ(cat().text(153), "\r\n  ドライブとPCの電源を入れ直してください。");
  EXPECT_EQ(cat().text(125), "Updating......... \r\n Do not turn off the power.");
  EXPECT_EQ(cat().text(112),
            "The following drive is found.\r\nSelect the target drive, then click \"Update\".");
}

TEST(Catalogue, LineBreaksAreCarriageReturnLineFeedExceptRow108) {
  for (int id = 101; id <= 165; ++id) {
    const std::string_view t = cat().text(id);
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] != '\n') continue;
      // Exempts just the final character of row 108; a line feed elsewhere in that row would still
      // need its carriage return.
      if (id == 108 && i + 1 == t.size()) continue;
      // The test for i > 0 comes first, so a row that began with a line feed would fail here
      // without a read before its start.
      EXPECT_TRUE(i > 0 && t[i - 1] == '\r') << "row " << id << " at " << i;
    }
  }
}

TEST(Catalogue, DataRowsKeepTheirTrailingSpaces) {
  struct Case {
    int id;
    std::string_view text;
  };
  const Case cases[] = {
      {149, "CDRFIRM.BIN"}, {150, "RQ-1400"},   {151, "RQ-1450"},   {152, "KV930    "},
      {155, "KOLVAR   "},   {156, "KV730   "},  {157, "196105"},    {158, "196113"},
      {159, "KOLVAR   "},   {160, "KV930   "},  {161, "KOLVAR   "}, {162, "KV930   "},
      {163, "2KQ9"},
  };
  for (const Case& c : cases) EXPECT_EQ(cat().text(c.id), c.text) << "row " << c.id;
  // The lengths repeat the check in plain numbers, because padding is hard to see in the table:
  // "KV930" is padded to nine characters in row 152 but to eight in rows 160 and 162.
  for (int id : {152, 155, 159, 161}) EXPECT_EQ(cat().text(id).size(), 9u) << "row " << id;
  for (int id : {156, 160, 162}) EXPECT_EQ(cat().text(id).size(), 8u) << "row " << id;
}

TEST(Catalogue, IdsWithoutARowGiveTheEmptyText) {
  for (int id : {0, 100, 117, 118, 147, 148, 166, 61440, -1}) {
    EXPECT_TRUE(cat().text(id).empty()) << "id " << id;
  }
  // Walks the whole range, so a row that disappears fails as surely as a gap that gets filled: of
  // the 65 ids, four are empty and 61 have text.
  for (int id = 101; id <= 165; ++id) {
    const bool gap = id == 117 || id == 118 || id == 147 || id == 148;
    EXPECT_EQ(cat().text(id).empty(), gap) << "id " << id;
  }
}

TEST(Catalogue, PairPicksJapaneseOnlyFor411) {
  EXPECT_EQ(cat().pair(143, 144, res::kLanguageJapanese), "メディアを取り出してください。");
  // The code is matched as the decimal number 411. 1041 is hexadecimal 411 and still gives
  // English, while 4110 and -411 rule out a match on leading digits or on the absolute value.
  for (int code : {200, 409, 0, 4110, -411, 1041}) {
    EXPECT_EQ(cat().pair(143, 144, code), "Please take out the media.") << code;
  }
}

TEST(Catalogue, TermsTextsAreTheSamePlainTextWithoutTerminator) {
  const auto ja = cat().terms(res::kTermsJapanese);
  const auto en = cat().terms(res::kTermsEnglish);
  ASSERT_TRUE(ja && en);
  ASSERT_FALSE(en->empty());
  // The form of std::equal with four iterators also compares the lengths, so one text being the
  // start of the other is not enough.
  EXPECT_TRUE(std::equal(ja->begin(), ja->end(), en->begin(), en->end()));
  EXPECT_NE(en->back(), 0);
  EXPECT_TRUE(std::all_of(en->begin(), en->end(), [](std::uint8_t b) { return b > 0 && b < 0x80; }));
  const std::string text(en->begin(), en->end());
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos);  // one paragraph per line
  EXPECT_FALSE(cat().terms(143).has_value());
}

TEST(Catalogue, RehearsalHooksChangeOnlyTheCopy) {
  res::Catalogue copy = cat();
  copy.setRow(157, "0");
  copy.removeRow(101);
  // The length is given because the text holds a zero byte; without it the string would end after
  // "A" and the size check below would see 1, not 3.
  copy.setTerms(res::kTermsEnglish, std::string("A\0B", 3));
  copy.removeTerms(res::kTermsJapanese);

  EXPECT_EQ(copy.text(157), "0");
  EXPECT_TRUE(copy.text(101).empty());
  ASSERT_TRUE(copy.terms(res::kTermsEnglish));
  EXPECT_EQ(copy.terms(res::kTermsEnglish)->size(), 3u);
  EXPECT_FALSE(copy.terms(res::kTermsJapanese));

  EXPECT_EQ(cat().text(157), "196105");
  EXPECT_FALSE(cat().text(101).empty());
  EXPECT_TRUE(cat().terms(res::kTermsJapanese));
}

}  // namespace
