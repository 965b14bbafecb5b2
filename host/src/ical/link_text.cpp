#include "ical/link_text.h"

#include <cstdint>

namespace bf {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_at(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[pos + i]) != word[i]) return false;
  }
  return true;
}

namespace {

// Decodes the UTF-8 character at `pos`; its length goes to `length`. A byte
// that starts no valid sequence counts as one character of its own.
std::uint32_t code_point_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  length = 1;
  std::size_t extra = 0;
  std::uint32_t cp = lead;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07;
  } else {
    return lead;
  }
  if (pos + extra >= text.size()) return lead;
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return lead;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  length = extra + 1;
  return cp;
}

// White space as regular expressions know it: ASCII blanks and breaks and
// the Unicode space separators, U+00A0 and U+FEFF among them.
bool is_white_space(std::uint32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

}  // namespace

std::size_t link_tail_end(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t length = 1;
    const std::uint32_t cp = code_point_at(text, pos, length);
    if (is_white_space(cp) || cp == '"' || cp == '\'' || cp == '<' || cp == '>') break;
    pos += length;
  }
  return pos;
}

}  // namespace bf
