// The secret that proves a page call came from the bridge script of a
// page's top frame. The host makes one per web view and writes it into the
// script it injects there, inside the script's closure: subframes get no
// copy of the script, and page scripts cannot read it.
#pragma once

#include <string>
#include <string_view>

namespace bf {

// 32 bytes from the kernel's random generator, as 64 lower-case hex digits.
// Throws std::system_error when no random bytes can be had.
std::string new_bridge_key();

// Whether `given` is `expected`, compared in constant time. An empty
// `expected` matches nothing.
bool bridge_key_matches(std::string_view expected, std::string_view given);

}  // namespace bf
