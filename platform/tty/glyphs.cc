// The locale that asks for UTF-8 output of the glyphs.

#include "platform/tty/glyphs.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace glyphs {

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v(value);
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return v.find("utf-8") != std::string::npos ||
           v.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace glyphs
