// Links that mail security and redirect services wrap around a meeting's
// address: Outlook Safe Links, Proofpoint URL Defense (v2 and v3) and
// Google's redirect, and the HTML entities of an `href`. They only say where
// the link is; what they point to must still be a meeting link of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bf {

// The address a wrapper holds, decoded once (each wrapper's own encoding);
// none when `url` (one link, as written) is not a wrapper's address. A
// wrapper whose target cannot be read gives an empty text.
std::optional<std::string> wrapped_target(std::string_view url);

// `text` with the HTML entities inside every href="…" decoded, then every
// wrapper replaced by the address it holds (a wrapper inside a wrapper too),
// or by a blank when that address cannot be read, so that no part of the
// wrapper's own address is ever taken for a meeting link.
std::string unwrap_links(std::string_view text);

}  // namespace bf
