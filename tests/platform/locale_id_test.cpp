/*
 * Checks how a POSIX locale name becomes a Windows language id, and which environment variable
 * supplies that name. The table test passes names straight to the conversion. The environment test
 * changes LC_ALL, LC_MESSAGES and LANG, so it runs under a fixture that saves them before and
 * restores them after, and it ends by running both parts together.
 */
#include "platform/locale_id.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace platform {
namespace {

TEST(LocaleId, PosixNamesGiveWindowsLanguageIds) {
  struct Case {
    const char* name;
    const char* id;
  };
  for (const Case& c : {Case{"ja_JP.UTF-8", "0411"}, Case{"ja_JP.eucJP", "0411"}, Case{"ja", "0411"},
                        Case{"en_US", "0409"}, Case{"en_US.UTF-8", "0409"}, Case{"en_GB.UTF-8", "0809"},
                        Case{"fr_FR.UTF-8", "040C"}, Case{"fr_CA", "0C0C"}, Case{"de_DE@euro", "0407"},
                        Case{"de_AT", "0C07"}, Case{"zh_TW.Big5", "0404"}, Case{"pt_BR", "0416"},
                        Case{"en-AU", "0C09"},
                        // known language, territory not in the table: the language's main id
                        Case{"fr_SN", "040C"}, Case{"en_PH", "0409"},
                        // nothing to go by: English (United States)
                        Case{"C", "0409"}, Case{"POSIX", "0409"}, Case{"C.UTF-8", "0409"}, Case{"", "0409"},
                        Case{"xx_YY", "0409"}, Case{"EN_us", "0409"}}) {
    EXPECT_EQ(windowsLanguageId(c.name), c.id) << '"' << c.name << '"';
  }
}

// Puts the three variables back as they were.
class SavedLocaleEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    // A variable that is not set stays without a value, so that TearDown can tell it from one set
    // to an empty string and unset it again.
    for (auto& [var, value] : saved_)
      if (const char* v = std::getenv(var)) value = v;
  }
  void TearDown() override {
    for (auto& [var, value] : saved_)
      if (value)
        setenv(var, value->c_str(), 1);
      else
        unsetenv(var);
  }

 private:
  std::pair<const char*, std::optional<std::string>> saved_[3] = {{"LC_ALL", {}}, {"LC_MESSAGES", {}}, {"LANG", {}}};
};

TEST_F(SavedLocaleEnvironment, MessagesLocaleFollowsTheEnvironmentInSetlocaleOrder) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  // An empty variable counts as unset: with LC_ALL empty, LC_MESSAGES decides. When none of the
  // three holds a name, the result is "C".
  for (const Case& c : {Case{"ja_JP.UTF-8", "en_GB", "de_DE", "ja_JP.UTF-8"},
                        Case{"", "en_GB", "de_DE", "en_GB"}, Case{nullptr, nullptr, "de_DE", "de_DE"},
                        Case{nullptr, "", "", "C"}}) {
    auto put = [](const char* var, const char* value) {
      if (value)
        setenv(var, value, 1);
      else
        unsetenv(var);
    };
    put("LC_ALL", c.lcAll);
    put("LC_MESSAGES", c.lcMessages);
    put("LANG", c.lang);
    EXPECT_EQ(messagesLocaleName(), c.expected);
  }
  // LANG decides here because the last case left LC_ALL unset and LC_MESSAGES empty.
  setenv("LANG", "ja_JP.UTF-8", 1);
  EXPECT_EQ(systemLanguageId(), "0411");
}

}  // namespace
}  // namespace platform
