#include "tests/support/each_test.h"

#include <gtest/gtest.h>

#include <cctype>

namespace test_support {

namespace {

class FunctionTest : public ::testing::Test {
 public:
  explicit FunctionTest(std::function<void()> body) : body_(std::move(body)) {}
  void TestBody() override { body_(); }

 private:
  std::function<void()> body_;
};

}  // namespace

void registerTest(const char* suite, const std::string& name, std::function<void()> body, const char* file,
                  int line) {
  // The factory's type is the plain test's, so that these share a suite with TEST()s.
  ::testing::RegisterTest(suite, name.c_str(), nullptr, nullptr, file, line,
                          [body]() -> ::testing::Test* { return new FunctionTest(body); });
}

std::string testNameOf(const std::string& fileName) {
  std::string name = fileName.substr(0, fileName.find('.'));
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace test_support
