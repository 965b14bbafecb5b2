#include "bridge/command_args.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bf {
namespace {

TEST(ParseJsonStrict, RefusesDuplicatesAtAnyDepth) {
  EXPECT_NO_THROW(parse_json_strict(R"({"a":{"b":1},"c":[{"b":2},{"b":3}]})"));
  EXPECT_THROW(parse_json_strict(R"({"a":1,"a":2})"), std::invalid_argument);
  EXPECT_THROW(parse_json_strict(R"({"a":[{"b":1,"b":1}]})"), std::invalid_argument);
  EXPECT_THROW(parse_json_strict(R"({"a":)"), std::invalid_argument);
}

}  // namespace
}  // namespace bf
