// Which page may call which native operation.
#pragma once

#include <string>
#include <string_view>

#include "bridge/command_args.h"

namespace bf {

// The scheme under which the embedded pages are served, and their origin.
inline constexpr std::string_view kAppScheme = "bannerfly";
inline constexpr std::string_view kAppOrigin = "bannerfly://app";

// Allows or refuses a bridge call. Only the bridge script of a page's top
// frame may call (`from_top_frame`), never a subframe or another script.
// `operation` is the bridge command name ("fetch_ical", "store.get",
// "opener.open_url", ...); `args` its arguments (the opener's URL is checked
// against its patterns). On refusal returns false and sets *why to the text
// the page receives.
// Whether the opener may open `url`: a meeting link of a known service, or
// an address of the schemes it takes (the join button's check).
bool is_openable_url(std::string_view url);

bool is_call_allowed(std::string_view page_uri, std::string_view label, bool from_top_frame,
                     std::string_view operation, const CommandArgs& args, std::string* why);

}  // namespace bf
