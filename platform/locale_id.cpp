/*
 * Turns a POSIX locale name into a language identifier by searching a fixed table from top to
 * bottom. The environment supplies the name; windowsLanguageId cuts it into language and
 * territory, brings both to the table's letter case and compares them row by row. No input is an
 * error: a name whose language has no row ends as kEnglishUs.
 */
#include "platform/locale_id.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

struct LocaleRow {
  std::string_view language;
  std::string_view territory;  // the first row of a language is its main identifier
  std::uint16_t id;
};

// Order matters within a language: its first row answers for a missing or unlisted territory, so
// "pt" alone gives 0416. A further row for a language already here belongs after that first one.
constexpr LocaleRow kLocales[] = {
    {"ja", "JP", 0x0411}, {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09},
    {"en", "CA", 0x1009}, {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09},
    {"en", "IN", 0x4009}, {"en", "SG", 0x4809}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C},
    {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"de", "DE", 0x0407},
    {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007}, {"it", "IT", 0x0410},
    {"it", "CH", 0x0810}, {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "AR", 0x2C0A},
    {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816}, {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813},
    {"sv", "SE", 0x041D}, {"da", "DK", 0x0406}, {"nb", "NO", 0x0414}, {"no", "NO", 0x0414},
    {"nn", "NO", 0x0814}, {"fi", "FI", 0x040B}, {"is", "IS", 0x040F}, {"pl", "PL", 0x0415},
    {"cs", "CZ", 0x0405}, {"sk", "SK", 0x041B}, {"hu", "HU", 0x040E}, {"ro", "RO", 0x0418},
    {"bg", "BG", 0x0402}, {"hr", "HR", 0x041A}, {"sl", "SI", 0x0424}, {"et", "EE", 0x0425},
    {"lv", "LV", 0x0426}, {"lt", "LT", 0x0427}, {"ru", "RU", 0x0419}, {"uk", "UA", 0x0422},
    {"el", "GR", 0x0408}, {"tr", "TR", 0x041F}, {"he", "IL", 0x040D}, {"ar", "SA", 0x0401},
    {"ar", "EG", 0x0C01}, {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04},
    {"zh", "SG", 0x1004}, {"ko", "KR", 0x0412}, {"th", "TH", 0x041E}, {"vi", "VN", 0x042A},
    {"id", "ID", 0x0421}, {"ms", "MY", 0x043E}, {"hi", "IN", 0x0439}, {"ca", "ES", 0x0403},
};

constexpr std::uint16_t kEnglishUs = 0x0409;

std::string hex4(std::uint16_t id) {
  // Four digits and the closing zero, enough for any 16-bit id.
  char buf[5];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(id));
  return buf;
}

std::string lower(std::string_view s) {
  std::string out;
  // Through unsigned char, because tolower() is undefined for the negative values a plain char can
  // have outside ASCII.
  for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

std::string upper(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return out;
}

}  // namespace

std::string windowsLanguageId(std::string_view name) {
  // language[_territory][.codeset][@modifier]; a dash is taken as the underscore.
  const auto end = name.find_first_of(".@");
  if (end != std::string_view::npos) name = name.substr(0, end);
  const auto sep = name.find_first_of("_-");
  const std::string language = lower(name.substr(0, sep));
  // npos is tested first: npos + 1 wraps round to 0, and the whole name would be taken as the
  // territory.
  const std::string territory = sep == std::string_view::npos ? std::string() : upper(name.substr(sep + 1));

  const LocaleRow* main = nullptr;
  for (const auto& row : kLocales) {
    if (row.language != language) continue;
    if (row.territory == territory) return hex4(row.id);
    // Remembered while the search goes on for an exact match: "de_LI" passes DE, CH, AT and LU,
    // then falls back to DE, 0407.
    if (!main) main = &row;
  }
  return hex4(main ? main->id : kEnglishUs);
}

std::string messagesLocaleName() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return "C";
}

std::string systemLanguageId() { return windowsLanguageId(messagesLocaleName()); }

}  // namespace platform
