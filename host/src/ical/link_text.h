// Reading links out of free text: letters in either case, and where a link
// written in running text ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace bf {

// ASCII lower case; other bytes as they are.
char ascii_lower(char c);

// Whether `text` holds `word` (lower case) at `pos`, letters in either case.
bool has_at(std::string_view text, std::size_t pos, std::string_view word);

// The end of the run of characters from `pos` that may belong to a link:
// anything but white space (Unicode's too), quotes and angle brackets.
std::size_t link_tail_end(std::string_view text, std::size_t pos);

}  // namespace bf
