/*
 * Checks how CommandArgs reads typed members from a command's JSON arguments, down to the exact
 * text of each error. The type and record tests go through read(), which folds a value or an
 * ArgsError into one string, so that a single comparison covers both outcomes. Duplicate keys have
 * tests of their own: a parsed object holds one value per key, so they show only in the raw text,
 * which CommandArgs is given beside the parsed form.
 */
#include "bridge/command_args.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bf {
namespace {

using nlohmann::json;

// Reads one member of `args_text` as a call to "cmd" and gives what it read,
// or the text of the argument error it threw.
std::string read(const char* args_text, const std::function<json(const CommandArgs&)>& reader) {
  // Built outside the try, so malformed JSON in a case fails the test instead of passing for an
  // argument error.
  const CommandArgs args("cmd", json::parse(args_text), args_text);
  try {
    // dump() puts quotes around a string that was read, which keeps it distinct from the bare text
    // of an error.
    return reader(args).dump();
  } catch (const ArgsError& e) {
    return e.what();
  }
}

TEST(CommandArgs, EachReadChecksPresenceAndType) {
  const auto string = [](const CommandArgs& a) { return json(a.string("m")); };
  const auto number = [](const CommandArgs& a) { return json(a.number("m")); };
  const auto boolean = [](const CommandArgs& a) { return json(a.boolean("m")); };
  const auto value = [](const CommandArgs& a) { return a.value("m"); };
  const auto value_or = [](const CommandArgs& a) { return a.value_or("m", "fallback"); };
  const std::string error = "invalid args `m` for command `cmd`: ";
  const std::string missing = error + "command cmd missing required key m";
  // Presence and type are separate matters. A null member is present: string() refuses it by type,
  // value() returns it, and value_or() returns it too, keeping its fallback for an absent member.
  // number() yields a double, so the integer 10 comes back as "10.0".
  const struct {
    const char* args;
    std::function<json(const CommandArgs&)> reader;
    std::string result;
  } cases[] = {
      {R"({"m":"text","other":1})", string, R"("text")"},
      {R"({"other":"text"})", string, missing},
      {R"({"m":3})", string, error + "invalid type: number 3, expected a string"},
      {R"({"m":null})", string, error + "invalid type: null, expected a string"},
      {R"({"m":["a"]})", string, error + "invalid type: sequence, expected a string"},
      {R"({"m":10})", number, "10.0"},
      {R"({"m":-2.5})", number, "-2.5"},
      {R"({"m":"1"})", number, error + "invalid type: string \"1\", expected f64"},
      {R"({})", number, missing},
      {R"({"m":false})", boolean, "false"},
      {R"({"m":{"a":1}})", boolean, error + "invalid type: map, expected a boolean"},
      {R"({"m":1})", boolean, error + "invalid type: number 1, expected a boolean"},
      {R"({"m":null})", value, "null"},
      {R"({"m":[1,{"b":true}]})", value, R"([1,{"b":true}])"},
      {R"({})", value, missing},
      {R"({})", value_or, R"("fallback")"},
      {R"({"m":null})", value_or, "null"},
      {R"({"m":"x"})", boolean, error + "invalid type: string \"x\", expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.args, c.reader), c.result) << c.args;
}

TEST(CommandArgs, RecordsAreReadFieldByField) {
  const auto points = [](const CommandArgs& a) {
    json out = json::array();
    // The callback runs on the fields of one record; "Point" serves as the type name in the error
    // for an element that is not an object.
    for (double x : a.records("m", "Point", [](const RecordFields& f) { return f.number("x"); })) {
      out.push_back(x);
    }
    return out;
  };
  const std::string error = "invalid args `m` for command `cmd`: ";
  // The extra "y" is ignored, and the integer 1 becomes 1.0.
  EXPECT_EQ(read(R"({"m":[{"x":1},{"x":2.5,"y":0}]})", points), "[1.0,2.5]");
  EXPECT_EQ(read(R"({"m":[]})", points), "[]");
  EXPECT_EQ(read(R"({"m":[{"x":1},"p"]})", points),
            error + "invalid type: string \"p\", expected struct Point");
  // A field missing from a record is worded differently from a member missing from the arguments,
  // though the prefix still names `m`.
  EXPECT_EQ(read(R"({"m":[{"y":1}]})", points), error + "missing field `x`");
  EXPECT_EQ(read(R"({"m":[{"x":true}]})", points),
            error + "invalid type: boolean `true`, expected f64");
  EXPECT_EQ(read(R"({"m":{"x":1}})", points), error + "invalid type: map, expected a sequence");
}

TEST(CommandArgs, DuplicatesAreRefusedOnlyWhenAsked) {
  const char* text = R"({"m":true,"n":[{"x":1,"x":2}]})";
  const CommandArgs lenient("cmd", json::parse(text), text);
  EXPECT_TRUE(lenient.boolean("m"));
  const CommandArgs strict = lenient.refusing_duplicates();
  // One duplicate spoils every read: "m" is well formed and "absent" is not there at all, yet both
  // report the repeated `x` inside "n". The duplicate check therefore comes before the presence
  // check.
  for (const char* name : {"m", "n", "absent"}) {
    try {
      strict.value(name);
      ADD_FAILURE() << "read " << name;
    } catch (const ArgsError& e) {
      EXPECT_EQ(e.what(),
                "invalid args `" + std::string(name) + "` for command `cmd`: duplicate field `x`");
    }
  }
  // Without duplicates, the strict form reads as usual.
  EXPECT_TRUE(CommandArgs("cmd", json::parse(R"({"m":true})"), R"({"m":true})")
                  .refusing_duplicates()
                  .boolean("m"));
}

TEST(ParseJsonStrict, RefusesDuplicatesAtAnyDepth) {
  // A key must be unique only within its own object: "b" occurs three times here, each time in a
  // different one.
  EXPECT_NO_THROW(parse_json_strict(R"({"a":{"b":1},"c":[{"b":2},{"b":3}]})"));
  EXPECT_THROW(parse_json_strict(R"({"a":1,"a":2})"), std::invalid_argument);
  EXPECT_THROW(parse_json_strict(R"({"a":[{"b":1,"b":1}]})"), std::invalid_argument);
  // Truncated text raises the same exception type as a duplicate, so a caller needs one handler
  // for both.
  EXPECT_THROW(parse_json_strict(R"({"a":)"), std::invalid_argument);
}

}  // namespace
}  // namespace bf
