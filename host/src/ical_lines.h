// Reading iCalendar text (RFC 5545) into components and properties:
// unfolding, content-line syntax, parameters, BEGIN/END nesting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bf::ical {

struct Parameter {
  std::string name;   // upper case
  std::string value;  // quotes removed, RFC 6868 escapes decoded, items joined by ","
};

struct Property {
  std::string name;  // upper case
  std::vector<Parameter> parameters;
  std::string value;  // verbatim, escapes untouched
  const std::string* parameter(std::string_view name) const;
};

struct Component {
  std::string name;  // upper case
  std::vector<Property> properties;
  std::vector<Component> children;
  const Property* first(std::string_view name) const;
};

struct ScanResult {
  enum class Status { Ok, NoContentLine, Fault } status = Status::Ok;
  std::vector<Component> components;  // top-level components in document order
  std::string fault;                  // what made the text unreadable (Fault)
};

// Faults: a line (after unfolding, empty lines ignored) with neither ":" nor
// ";"; a parameter with an empty name, without "=" or with an unmatched
// double quote; parameters not followed by ":"; an END that does not close
// the innermost open component; a component still open at the end. A
// leading UTF-8 byte order mark is skipped.
ScanResult scan_calendar(std::string_view text);

// A TEXT value with its escapes resolved: "\\", "\;", "\," and "\n" or "\N";
// any other backslash stays as written.
std::string unescape_text(std::string_view value);

}  // namespace bf::ical
