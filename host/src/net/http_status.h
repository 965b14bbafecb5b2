// Standard reason phrases of HTTP status codes.
#pragma once

#include <string_view>

namespace bf {

// The registered reason phrase of `code` ("Not Found" for 404), or an empty
// view for a code that has none.
std::string_view reason_phrase(int code);

}  // namespace bf
