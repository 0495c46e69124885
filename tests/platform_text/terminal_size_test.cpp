// The size the terminal back end lays its screens out for when the output is no terminal: COLUMNS
// and LINES where they hold a sensible number, else 80 × 24.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "platform/text/terminal.h"
#include "tests/support/scoped_env.h"

namespace {

TEST(TerminalSize, ColumnsAndLinesCountOnlyWhenTheyAreASensibleNumber) {
  struct Case {
    std::optional<std::string> value;
    int columns, rows;  // what COLUMNS and LINES holding the value give
  };
  const Case cases[] = {
      {"132", 132, 132},
      {"1", 1, 1},
      {"9999", 9999, 9999},
      {std::nullopt, 80, 24},
      {"", 80, 24},
      {"0", 80, 24},
      {"-5", 80, 24},
      {"abc", 80, 24},
      {"10000", 80, 24},
      {"99999999999999999999", 80, 24},
      {"-99999999999999999999", 80, 24},
  };
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // output that is no terminal
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    test_support::ScopedEnv columns("COLUMNS", c.value);
    test_support::ScopedEnv lines("LINES", c.value);
    platform::text::Terminal terminal(fds[0], fds[1], false);
    const platform::text::Terminal::Size size = terminal.size();
    EXPECT_EQ(size.columns, c.columns);
    EXPECT_EQ(size.rows, c.rows);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
