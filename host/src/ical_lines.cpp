/*
 * Turns iCalendar text into a tree of components in one pass over its physical lines.
 * scan_calendar joins folded lines into one content line, parse_content_line splits that into
 * name, parameters and value, and a stack of open components decides where the result goes. A line
 * is parsed only once the next unfolded line, or the end of the text, shows that it is complete.
 * The first fault ends the scan. Property values stay as written, so a caller passes a text value
 * through unescape_text itself.
 */
#include "ical_lines.h"

#include <cctype>

namespace bf::ical {

namespace {

void to_upper(std::string& text) {
  // The cast keeps bytes above 0x7F non-negative, which std::toupper requires.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// RFC 6868: ^n is a line break, ^^ a caret, ^' a double quote.
void append_parameter_text(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Pairs are consumed from left to right, so "^^n" gives "^n" and not a caret with a line
    // break. A caret at the end, or before another character, is kept.
    if (text[i] == '^' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'n' || next == 'N' || next == '^' || next == '\'') {
        out += next == '^' ? '^' : next == '\'' ? '"' : '\n';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
}

struct LineParse {
  bool ok = false;
  std::string fault;
};

// Splits one unfolded content line into `property`.
LineParse parse_content_line(std::string_view line, Property& property) {
  const std::size_t name_end = line.find_first_of(":;");
  if (name_end == std::string_view::npos) return {false, "riga senza \":\" né \";\""};
  property.name.assign(line.substr(0, name_end));
  to_upper(property.name);
  property.parameters.clear();
  std::size_t pos = name_end;
  // pos rests on ';' or ':' at each turn, because the item loop below leaves by break only after
  // ruling out the end of the line.
  while (line[pos] == ';') {
    const std::size_t name_start = pos + 1;
    const std::size_t eq = line.find_first_of("=;:", name_start);
    if (eq == std::string_view::npos || line[eq] != '=') return {false, "parametro senza valore"};
    if (eq == name_start) return {false, "parametro senza nome"};
    Parameter parameter;
    parameter.name.assign(line.substr(name_start, eq - name_start));
    to_upper(parameter.name);
    pos = eq + 1;
    while (true) {  // comma-separated items, each quoted or bare
      if (pos < line.size() && line[pos] == '"') {
        const std::size_t close = line.find('"', pos + 1);
        if (close == std::string_view::npos) return {false, "virgolette non chiuse in un parametro"};
        append_parameter_text(parameter.value, line.substr(pos + 1, close - pos - 1));
        pos = close + 1;
      }
      // This also runs after a quoted item, where the stretch up to the next separator is normally
      // empty. std::min turns npos into the end of the line.
      const std::size_t stop = std::min(line.find_first_of(",;:\"", pos), line.size());
      if (stop < line.size() && line[stop] == '"') {
        return {false, "virgolette non chiuse in un parametro"};
      }
      append_parameter_text(parameter.value, line.substr(pos, stop - pos));
      pos = stop;
      if (pos == line.size()) return {false, "parametri senza \":\" e valore"};
      if (line[pos] != ',') break;
      parameter.value += ',';
      ++pos;
    }
    property.parameters.push_back(std::move(parameter));
  }
  // The value starts after the first ':' outside quotes: X;P="a:b":c has the value c.
  property.value.assign(line.substr(pos + 1));
  return {true, {}};
}

}  // namespace

const std::string* Property::parameter(std::string_view wanted) const {
  for (const Parameter& p : parameters) {
    if (p.name == wanted) return &p.value;
  }
  return nullptr;
}

const Property* Component::first(std::string_view wanted) const {
  for (const Property& p : properties) {
    if (p.name == wanted) return &p;
  }
  return nullptr;
}

ScanResult scan_calendar(std::string_view text) {
  ScanResult result;
  std::vector<Component> open;  // the components begun and not yet ended
  bool any_line = false;
  std::string line;
  Property property;

  // Handles one complete (unfolded) content line; false on a fault.
  auto take_line = [&]() -> bool {
    if (line.empty()) return true;  // only folding blanks: an empty line
    any_line = true;
    const LineParse parsed = parse_content_line(line, property);
    if (!parsed.ok) {
      result.fault = parsed.fault + ": " + line;
      return false;
    }
    if (property.name == "BEGIN") {
      Component component;
      component.name = property.value;
      to_upper(component.name);
      open.push_back(std::move(component));
    } else if (property.name == "END") {
      std::string name = property.value;
      to_upper(name);
      if (open.empty()) return true;  // a stray END closes nothing
      if (open.back().name != name) {
        result.fault = "componente " + open.back().name + " non chiuso";
        return false;
      }
      // Taken off the stack before it is filed, so that open.back() is then the parent.
      Component done = std::move(open.back());
      open.pop_back();
      (open.empty() ? result.components : open.back().children).push_back(std::move(done));
    } else if (!open.empty()) {
      // A property outside a component does not get here: its syntax has been checked, but it is
      // dropped.
      open.back().properties.push_back(std::move(property));
      property = Property{};
    }
    return true;
  };

  bool have_line = false;
  std::size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // a UTF-8 byte order mark
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // The pending line is left alone, so a folded part after an empty line still joins it.
    if (raw.empty()) continue;
    if (raw.front() == ' ' || raw.front() == '\t') {  // continues the line before
      // One blank is the fold mark and further ones are content: "SUMMARY:a" followed by "  b"
      // gives "SUMMARY:a b".
      line.append(raw.substr(1));
      have_line = true;
      continue;
    }
    if (have_line && !take_line()) {
      result.status = ScanResult::Status::Fault;
      return result;
    }
    line.assign(raw);
    have_line = true;
  }
  // No later line completes the last one, so it is handled here.
  if (have_line && !take_line()) {
    result.status = ScanResult::Status::Fault;
    return result;
  }
  if (!any_line) {
    result.status = ScanResult::Status::NoContentLine;
  } else if (!open.empty()) {
    result.status = ScanResult::Status::Fault;
    result.fault = "componente " + open.back().name + " non chiuso";
  }
  return result;
}

std::string unescape_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Both characters of an escape are consumed together, so an escaped backslash followed by n
    // gives a backslash and the letter n, not a line break.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == '\\' || next == ';' || next == ',') {
        out += next;
        ++i;
        continue;
      }
      if (next == 'n' || next == 'N') {
        out += '\n';
        ++i;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

}  // namespace bf::ical
