// Lossy UTF-8 decoding of bytes received from outside.
#pragma once

#include <string>
#include <string_view>

namespace bf {

// Returns `bytes` as valid UTF-8: every maximal subpart of an ill-formed
// sequence (the WHATWG "UTF-8 decode" rule) becomes one U+FFFD. A byte-order
// mark is kept as the character U+FEFF.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace bf
