#pragma once
// The system default locale's language identifier as Windows writes it: four upper-case hex digits.
#include <string>
#include <string_view>

namespace platform {

// "ja_JP.UTF-8" -> "0411", "en_GB" -> "0809", "C" or an unknown language -> "0409". A known language
// with an unknown territory gives that language's main identifier ("fr_LU" -> "040C").
std::string windowsLanguageId(std::string_view posixLocale);

// The locale name that decides the language of messages, resolved as setlocale does: LC_ALL, then
// LC_MESSAGES, then LANG (empty values skipped); "C" when none is set.
std::string messagesLocaleName();

// windowsLanguageId(messagesLocaleName()).
std::string systemLanguageId();

}  // namespace platform
