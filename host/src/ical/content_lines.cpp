/*
 * Turns iCalendar text into a tree of components in a single pass. Physical lines are joined into
 * a logical line, which is parsed into a reused property once the next line shows that it is
 * complete. BEGIN pushes a component on a stack, END moves it into its parent, and other
 * properties go to the innermost open one. Unreadable lines leave a fault on their event and the
 * scan goes on, while broken nesting stops it with what was gathered so far.
 */
#include "ical/content_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace bf::ical {

namespace {

void to_upper(std::string& text) {
  // The cast matters: a negative char, as in UTF-8 bytes, would be undefined behaviour in toupper.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// RFC 6868: ^n is a line break, ^^ a caret, ^' a double quote.
void append_parameter_text(std::string& out, std::string_view text) {
  // Each pair is consumed whole, so "^^n" gives "^n" and not a caret with a line break. A caret
  // before another character, or at the end, stays as written.
  for (std::size_t i = 0; i < text.size(); ++i) {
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

bool is_name_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
}

// Callers pass over a NotAContentLine silently, but record a Faulty one on the event around it.
enum class LineKind : std::uint8_t { Property, NotAContentLine, Faulty };

struct LineParse {
  LineKind kind = LineKind::Property;
  const char* fault = nullptr;  // what makes a Faulty line unreadable
};

// Splits one unfolded content line into `property`. A line with no ":" or
// ";", or with a name no property can have, is no content line at all (a
// text line broken without folding, say).
LineParse parse_content_line(std::string_view line, Property& property) {
  const std::size_t name_end = line.find_first_of(":;");
  if (name_end == std::string_view::npos) return {LineKind::NotAContentLine};
  for (std::size_t i = 0; i < name_end; ++i) {
    if (!is_name_character(line[i])) return {LineKind::NotAContentLine};
  }
  property.name.assign(line.substr(0, name_end));
  to_upper(property.name);
  property.parameters.clear();
  std::size_t pos = name_end;
  // `pos` stays inside the line here: it starts on the ":" or ";" that ended the name, and the
  // inner loop leaves only on a character that is there.
  while (line[pos] == ';') {
    const std::size_t name_start = pos + 1;
    const std::size_t eq = line.find_first_of("=;:", name_start);
    if (eq == std::string_view::npos || line[eq] != '=') {
      return {LineKind::Faulty, "parametro senza valore"};
    }
    if (eq == name_start) return {LineKind::Faulty, "parametro senza nome"};
    Parameter parameter;
    parameter.name.assign(line.substr(name_start, eq - name_start));
    to_upper(parameter.name);
    pos = eq + 1;
    // For example, MEMBER="a:b","c":x yields the value a:b,c since the colon inside quotes does
    // not end the parameter.
    while (true) {  // comma-separated items, each quoted or bare
      if (pos < line.size() && line[pos] == '"') {
        const std::size_t close = line.find('"', pos + 1);
        if (close == std::string_view::npos) {
          return {LineKind::Faulty, "virgolette non chiuse in un parametro"};
        }
        append_parameter_text(parameter.value, line.substr(pos + 1, close - pos - 1));
        pos = close + 1;
      }
      // After a closing quote this bare part is normally empty; for an unquoted item it is the
      // whole item. min() turns "not found" into the end of the line, which is reported below as a
      // missing ":".
      const std::size_t stop = std::min(line.find_first_of(",;:\"", pos), line.size());
      if (stop < line.size() && line[stop] == '"') {
        return {LineKind::Faulty, "virgolette non chiuse in un parametro"};
      }
      append_parameter_text(parameter.value, line.substr(pos, stop - pos));
      pos = stop;
      if (pos == line.size()) return {LineKind::Faulty, "parametri senza \":\" e valore"};
      if (line[pos] != ',') break;
      parameter.value += ',';
      ++pos;
    }
    property.parameters.push_back(std::move(parameter));
  }
  // Only the first ":" outside quotes separates, so a value such as mailto:x keeps its own colon.
  property.value.assign(line.substr(pos + 1));
  return {};
}

}  // namespace

// The comparison is exact, so `wanted` must be in upper case. The first match wins, and the
// pointer lasts only as long as the parameter list is unchanged.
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
  std::size_t line_number = 0;  // where `line` began
  Property property;

  // Ends the innermost open component into its parent (or the top level).
  auto close_innermost = [&] {
    // Moved out before the pop, because only then is `open.back()` the parent that receives it.
    Component done = std::move(open.back());
    open.pop_back();
    (open.empty() ? result.components : open.back().children).push_back(std::move(done));
  };
  auto cut_short = [&](const Component& never_ended) {
    result.status = ScanResult::Status::CutShort;
    // Name and line are copied before the loop, since `never_ended` refers to an element of
    // `open`, which the loop empties.
    result.cut = {"componente " + never_ended.name + " non chiuso", never_ended.line};
    while (!open.empty()) close_innermost();
  };

  // Handles one complete (unfolded) content line; false once the text is
  // known to be cut short.
  auto take_line = [&]() -> bool {
    if (line.empty()) return true;  // only folding blanks: an empty line
    // Set before parsing, so a text made only of ignored lines still ends as Ok with no
    // components, not as NoContentLine.
    any_line = true;
    const LineParse parsed = parse_content_line(line, property);
    if (parsed.kind == LineKind::NotAContentLine) return true;
    if (parsed.kind == LineKind::Faulty) {
      const auto event = std::find_if(open.begin(), open.end(),
                                      [](const Component& c) { return c.name == "VEVENT"; });
      // A later fault does not replace the first one. Searching from the outermost component also
      // places a fault inside an alarm on the event that holds it.
      if (event != open.end() && !event->fault) event->fault = Fault{parsed.fault, line_number};
      return true;
    }
    if (property.name == "BEGIN") {
      Component component;
      component.name = property.value;
      to_upper(component.name);
      component.line = line_number;
      open.push_back(std::move(component));
    } else if (property.name == "END") {
      std::string name = property.value;
      to_upper(name);
      const auto named = std::find_if(open.rbegin(), open.rend(),
                                      [&](const Component& c) { return c.name == name; });
      if (named == open.rend()) return true;  // closes nothing that is open
      // With VCALENDAR and VEVENT open, END:VCALENDAR matches below the top of the stack: the
      // VEVENT was never ended, so it is named in the cut and the scan stops.
      if (named != open.rbegin()) {
        cut_short(open.back());
        return false;
      }
      close_innermost();
    } else if (!open.empty()) {
      property.line = line_number;
      open.back().properties.push_back(std::move(property));
      // The move left the shared property in an unspecified state; a fresh one gives the next line
      // a known start.
      property = Property{};
    }
    return true;
  };

  bool have_line = false;
  std::size_t pos = 0;
  std::size_t physical_line = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // a UTF-8 byte order mark
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++physical_line;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // A blank line does not end the pending line, so a continuation after it is still joined.
    if (raw.empty()) continue;
    if (raw.front() == ' ' || raw.front() == '\t') {  // continues the line before
      // Just one blank is removed and the bytes are joined as they are, which also mends a UTF-8
      // character split by the fold.
      line.append(raw.substr(1));
      have_line = true;
      continue;
    }
    if (have_line && !take_line()) return result;
    line.assign(raw);
    line_number = physical_line;
    have_line = true;
  }
  // The last line has no successor to trigger its parsing, so it is taken here.
  if (have_line && !take_line()) return result;
  if (!any_line) {
    result.status = ScanResult::Status::NoContentLine;
  } else if (!open.empty()) {
    cut_short(open.back());
  }
  return result;
}

// Works in one pass, so an escaped backslash followed by "n" gives a backslash and an "n", not a
// line break.
std::string unescape_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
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
