// Reading iCalendar text (RFC 5545) into components and properties:
// unfolding, content-line syntax, parameters, BEGIN/END nesting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bf::ical {

struct Parameter {
  std::string name;   // upper case
  std::string value;  // quotes removed, RFC 6868 escapes decoded, items joined by ","
};

// What made part of the text unusable, and the line (from 1) it began on.
struct Fault {
  std::string reason;
  std::size_t line = 0;
};

struct Property {
  std::string name;  // upper case
  std::vector<Parameter> parameters;
  std::string value;  // verbatim, escapes untouched
  std::size_t line = 0;
  const std::string* parameter(std::string_view name) const;
};

struct Component {
  std::string name;  // upper case
  std::vector<Property> properties;
  std::vector<Component> children;
  std::size_t line = 0;  // of its BEGIN
  // For a VEVENT: the first unreadable line in it or in what it holds.
  std::optional<Fault> fault;
  const Property* first(std::string_view name) const;
};

struct ScanResult {
  enum class Status : std::uint8_t { Ok, NoContentLine, CutShort } status = Status::Ok;
  // Top-level components in document order. When the text was cut short,
  // the components still open at that point are closed where it stopped.
  std::vector<Component> components;
  Fault cut;  // the component begun and never ended (CutShort)
};

// Reads the text line by line. A line (after unfolding, empty lines
// ignored) with neither ":" nor ";", or whose name holds anything but
// letters, digits, "-", "_" and ".", is ignored, as is an END that names no
// open component. A line with a parameter that has an empty name, no "=" or
// an unmatched double quote, or with parameters not followed by ":", is
// dropped; when it stands in a VEVENT, the outermost open VEVENT records it
// as its `fault`. An END that skips an open component, or a component still
// open at the end, means the text was cut short. A leading UTF-8 byte order
// mark is skipped.
ScanResult scan_calendar(std::string_view text);

// A TEXT value with its escapes resolved: "\\", "\;", "\," and "\n" or "\N";
// any other backslash stays as written.
std::string unescape_text(std::string_view value);

}  // namespace bf::ical
