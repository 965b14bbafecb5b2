// The application's identity, compiled in.
#pragma once

#include <string_view>

namespace bf {

inline constexpr std::string_view kProductName = "Bannerfly";
inline constexpr std::string_view kVersion = BF_VERSION;  // from the CMake project
inline constexpr std::string_view kIdentifier = "com.quorvane.bannerfly";
inline constexpr std::string_view kProgramName = "bannerfly";
inline constexpr std::string_view kDescription =
    "Bannerfly — un UFO attraversa lo schermo per ricordarti le call";

}  // namespace bf
