#pragma once
// One test per item of a list known only when the program starts (the scenario files of a folder),
// each its own CTest test: "Suite.Test/name". Unlike a parametrised suite, the suite keeps its plain
// tests beside these, under the names they have always had.
#include <functional>
#include <string>
#include <vector>

namespace test_support {

void registerTest(const char* suite, const std::string& name, std::function<void()> body, const char* file,
                  int line);

template <class Item>
bool registerEach(const char* suite, const char* test, const std::vector<Item>& items,
                  const std::function<std::string(const Item&)>& nameOf, std::function<void(const Item&)> body,
                  const char* file, int line) {
  for (const Item& item : items)
    registerTest(suite, std::string(test) + "/" + nameOf(item), [item, body] { body(item); }, file, line);
  return true;
}

// A file's stem as a test name: "last-page-fails.json" gives "last_page_fails".
std::string testNameOf(const std::string& fileName);

}  // namespace test_support
