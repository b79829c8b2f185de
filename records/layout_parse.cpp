// SPDX-License-Identifier: MIT
// The layout syntax: text to field table (record_layout.h states the grammar and the rules).
#include <algorithm>
#include <array>

#include "records/layout_words.h"
#include "records/record_layout.h"

namespace records {
namespace {

// Turns layout text into a table of fields with offsets and sizes, or into one error. The parser's
// run loop alternates parse_item and pass_separator over a shared cursor, pos_. Each item yields a
// name, a type and perhaps a count and an offset, which place checks against the record's bounds
// before appending the field. Overlaps wait until the last item, because "@" may put a field below
// earlier ones. The first fault recorded ends the parse, and since the result is moved out, a
// parser serves one run.
constexpr std::array<std::string_view, 3> reserved_names{"record", "offset", "file"};

std::string decimal(std::uint64_t n) { return std::to_string(n); }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

class Parser {
 public:
  Parser(std::string_view text, std::uint64_t record_size) : text_(text), given_size_(record_size) {
    multi_line_ = text.find('\n') != std::string_view::npos &&
                  text.find_first_not_of(" \t\r\n", text.find('\n')) != std::string_view::npos;
  }

  LayoutResult run();

 private:
  // The error record; message names the field (when there is one) and the fault.
  void fail(LayoutFault fault, std::string_view field, std::string fault_text) {
    // The first fault wins. Callers that edit the message after this call rely on no earlier fault
    // being recorded.
    if (result_.error.fault != LayoutFault::none) return;
    LayoutError& e = result_.error;
    e.fault = fault;
    e.line = line_;
    e.field = std::string(field.substr(0, 64));
    if (multi_line_) e.message = "line " + decimal(line_) + ": ";
    if (!field.empty()) {
      e.message += "field ";
      append_quoted(e.message, field);
      if (!fault_text.empty()) e.message += ": ";
    }
    e.message += fault_text;
  }
  bool failed() const { return result_.error.fault != LayoutFault::none; }

  bool at_end() const { return pos_ >= text_.size(); }
  // The '\0' at the end is no digit, name character or bracket, so loops and tests on peek stop
  // there without a bounds check of their own.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void skip_blanks() {
    while (!at_end() && is_blank(text_[pos_])) ++pos_;
  }
  // A comment, CR LF or LF, or a comma: the end of an item. Returns false when there is none.
  bool at_item_end() const {
    if (at_end()) return true;
    const char c = text_[pos_];
    // A CR without an LF after it does not end an item, so parse_item reports it as unexpected
    // text.
    return c == ',' || c == '\n' || c == '#' ||
           (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n');
  }
  // Passes one separator (and the comment before a line end).
  void pass_separator() {
    if (at_end()) return;
    // Commas inside a comment separate nothing: the skip runs up to the LF, taking a CR before it
    // along.
    if (text_[pos_] == '#') {
      while (!at_end() && text_[pos_] != '\n') ++pos_;
    }
    if (at_end()) return;
    // at_item_end accepted this CR only with an LF behind it, so the step below takes the LF and
    // CR LF counts as one line.
    if (text_[pos_] == '\r') ++pos_;
    if (!at_end()) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }
  std::string_view take_word() {
    const std::size_t start = pos_;
    while (!at_end() && is_name_char(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // Up to the next blank or separator: what the user wrote where a piece was expected.
  std::string_view rest_of_piece() const {
    // Looks ahead without moving pos_, as the text is only for a message.
    std::size_t end = pos_;
    while (end < text_.size() && !is_blank(text_[end]) && text_[end] != ',' && text_[end] != '\n' &&
           text_[end] != '\r' && text_[end] != '#')
      ++end;
    // A lone CR (no LF after it) is shown as itself, not as nothing.
    if (end == pos_ && end < text_.size() && text_[end] == '\r') ++end;
    return text_.substr(pos_, end - pos_);
  }
  // Decimal digits, held at limit + 1 so that any count of digits is safe.
  std::optional<std::uint64_t> take_number(std::uint64_t limit) {
    // No digit at all gives nullopt, which callers tell apart from a written 0.
    if (!is_digit(peek())) return std::nullopt;
    std::uint64_t n = 0;
    while (is_digit(peek())) {
      // Clamping at every digit keeps n * 10 from overflowing, and a result above limit still
      // shows that the number was too large. With a limit of 100, "1234" goes 1, 12, 101, 101.
      n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(text_[pos_] - '0'), limit + 1);
      ++pos_;
    }
    return n;
  }

  void parse_item();
  bool parse_name_and_type(std::string_view& name, std::string_view& type_word);
  bool parse_count(Field& field, std::string_view name, std::string_view type_word);
  bool parse_offset(std::optional<std::uint64_t>& offset, std::string_view shown);
  void place(Field field, std::optional<std::uint64_t> offset);
  void check_overlaps();

  std::string_view text_;
  std::uint64_t given_size_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  bool multi_line_ = false;
  std::uint64_t next_offset_ = 0;
  // Grows together with layout.fields in place, so lines_[k] belongs to fields[k].
  std::vector<std::uint32_t> lines_;  // the line of each field, for the later checks
  LayoutResult result_;
};

// NAME:TYPE, or "skip" alone before its "[": the name (empty for a bare skip) and the type word.
bool Parser::parse_name_and_type(std::string_view& name, std::string_view& type_word) {
  const std::size_t item_start = pos_;
  // The word may start with a digit here, so "1a:int8" is read whole and refused below as a bad
  // name rather than as a missing field.
  std::string_view first = take_word();
  if (first.empty()) {
    fail(
        LayoutFault::syntax, {}, "expected a field NAME:TYPE, found " + [&] {
          std::string s;
          append_quoted(s, rest_of_piece());
          return s;
        }());
    return false;
  }
  // Stands for a bare skip; a ":" replaces it with the word that follows.
  type_word = first;
  skip_blanks();
  if (peek() == ':') {
    name = first;
    ++pos_;
    skip_blanks();
    if (!is_letter(name[0]) && name[0] != '_') {
      fail(LayoutFault::bad_name, name, "a name starts with a letter or \"_\"");
      return false;
    }
    type_word = take_word();
    if (type_word.empty()) {
      std::string found;
      append_quoted(found, rest_of_piece());
      fail(LayoutFault::syntax, name,
           at_item_end() ? "no type after \":\"" : "expected a type, found " + found);
      return false;
    }
  } else if (!(first == "skip" && peek() == '[')) {
    // A name that runs into a character no name has, or a name with no type.
    if (!at_item_end() && peek() != '@' && peek() != '[') {
      std::string found;
      // Blanks were passed since item_start, so the quote spans them: "my field:int8" is shown
      // whole, not just "my".
      append_quoted(found, text_.substr(item_start, pos_ - item_start + rest_of_piece().size()));
      fail(LayoutFault::bad_name, first,
           std::string("a name has letters, digits and \"_\" only; found ") + found);
    } else {
      fail(LayoutFault::syntax, first, "expected \":\" and a type after the name");
    }
    return false;
  }
  return true;
}

// The "[N]" of a type that needs a count: sets the field's room and size.
bool Parser::parse_count(Field& field, std::string_view name, std::string_view type_word) {
  const std::uint32_t limit = field.type == FieldType::string ? max_string_room : max_field_count;
  const std::string range = "1 to " + decimal(limit);
  // No blank is passed before this test, so "a:chars [4]" is refused, while "skip [4]" is accepted
  // because parse_name_and_type passed its blank.
  if (peek() != '[') {
    fail(LayoutFault::bad_count, name,
         std::string(type_word) + " needs a count: " + std::string(type_word) + "[N], N from " + range);
    return false;
  }
  ++pos_;
  const std::size_t digits_start = pos_;
  const std::optional<std::uint64_t> n = take_number(limit);
  // The "]" must follow the digits directly. For "[4x]" the message shows what stands after the
  // digits, "x]".
  if (!n || peek() != ']') {
    std::string found;
    append_quoted(found, rest_of_piece());
    fail(LayoutFault::bad_count, name,
         std::string(type_word) + "[N] needs a decimal N from " + range + ", found " + found +
             " after \"[\"");
    return false;
  }
  // The message needs the digits as written, since *n stops at limit + 1.
  const std::string_view digits = text_.substr(digits_start, pos_ - digits_start);
  ++pos_;
  if (*n < 1 || *n > limit) {
    std::string written;
    append_quoted(written, digits);
    fail(LayoutFault::bad_count, name,
         std::string(type_word) + "[" + written.substr(1, written.size() - 2) + "]: N is from " + range);
    return false;
  }
  field.room = static_cast<std::uint32_t>(*n);
  // A string takes one byte more than its room: string[20] has room 20 and size 21.
  field.size = field.room + (field.type == FieldType::string ? 1 : 0);
  return true;
}

// An optional "@OFFSET"; `shown` names the field in a fault.
bool Parser::parse_offset(std::optional<std::uint64_t>& offset, std::string_view shown) {
  // Without "@" the offset stays empty, and place puts the field after the one before it.
  if (peek() != '@') return true;
  ++pos_;
  skip_blanks();
  offset = take_number(max_record_size);
  if (!offset) {
    std::string found;
    append_quoted(found, rest_of_piece());
    fail(LayoutFault::bad_offset, shown, "\"@\" needs a decimal offset, found " + found);
    return false;
  }
  // take_number stops at max_record_size + 1, so a longer number still lands here. An offset equal
  // to the maximum passes, and place then refuses the field because it ends past the limit.
  if (*offset > max_record_size) {
    fail(LayoutFault::bad_offset, shown, "offset above the largest record size, " + decimal(max_record_size));
    return false;
  }
  skip_blanks();
  return true;
}

void Parser::parse_item() {
  skip_blanks();
  // Blank lines, lines with only a comment and a trailing comma all end here without a fault.
  if (at_item_end()) return;  // an empty item
  std::string_view name;
  std::string_view type_word;
  if (!parse_name_and_type(name, type_word)) return;

  const TypeWord* const known = find_type_word(type_word);
  if (known == nullptr) {
    std::string text = "unknown type ";
    append_quoted(text, type_word);
    fail(LayoutFault::unknown_type, name, text);
    return;
  }
  Field field{std::string(name), known->type, 0, known->size, known->size};
  // Size 0 in the word table marks a type that needs "[N]"; parse_count then fills in room and
  // size.
  if (known->size == 0) {
    if (!parse_count(field, name, type_word)) return;
  } else if (name.empty()) {
    fail(LayoutFault::syntax, type_word, "expected \":\" and a type after the name");
    return;
  }

  skip_blanks();
  const std::string_view shown = name.empty() ? type_word : name;
  std::optional<std::uint64_t> offset;
  if (!parse_offset(offset, shown)) return;
  if (!at_item_end()) {
    std::string found;
    append_quoted(found, rest_of_piece());
    fail(LayoutFault::syntax, shown,
         "unexpected " + found + " after the type (fields are separated by \",\" or a line end)");
    return;
  }
  place(std::move(field), offset);
}

// Puts the field at its offset, checking the name and the record's bounds.
void Parser::place(Field field, std::optional<std::uint64_t> offset) {
  const std::string_view shown = field.name.empty() ? std::string_view("skip") : std::string_view(field.name);
  if (!field.name.empty()) {
    if (std::find(reserved_names.begin(), reserved_names.end(), field.name) != reserved_names.end()) {
      fail(LayoutFault::reserved_name, field.name,
           "the name is taken by the dump's own column (record, offset, file)");
      return;
    }
    // Bare skips have no name and are not compared, so a layout may hold several.
    for (std::size_t k = 0; k < result_.layout.fields.size(); ++k) {
      if (result_.layout.fields[k].name == field.name) {
        fail(LayoutFault::duplicate_name, field.name,
             "the name is used twice (first on line " + decimal(lines_[k]) + ")");
        if (!multi_line_) result_.error.message.resize(result_.error.message.rfind(" (first"));
        return;
      }
    }
  }
  // next_offset_ follows the field placed last, even after an "@": in "a:int32@8, b:int8", a takes
  // bytes 8 to 11 and b starts at 12.
  const std::uint64_t start = offset ? *offset : next_offset_;
  const std::uint64_t end = start + field.size;
  if (end > max_record_size) {
    fail(LayoutFault::past_record_size, shown,
         "ends at byte " + decimal(end) + ", past the largest record size, " + decimal(max_record_size));
    return;
  }
  // A given size of 0 means that none was given, so only the largest record size limits the field.
  if (given_size_ != 0 && end > given_size_) {
    fail(LayoutFault::past_record_size, shown,
         "(bytes " + decimal(start) + " to " + decimal(end - 1) + ") ends past the record size, " +
             decimal(given_size_));
    // "field "x": (bytes ..." reads better without the colon.
    const std::size_t colon = result_.error.message.find(": (bytes");
    if (colon != std::string::npos) result_.error.message.erase(colon, 1);
    return;
  }
  field.offset = static_cast<std::uint32_t>(start);
  next_offset_ = end;
  // The maximum is needed because a later field may sit at a lower offset than an earlier one.
  result_.layout.end = std::max(result_.layout.end, static_cast<std::uint32_t>(end));
  // The move comes after the last use of shown, which may view the name inside field.
  result_.layout.fields.push_back(std::move(field));
  lines_.push_back(line_);
}

// Sorts indexes rather than the fields, so that the table and lines_ stay in text order. Equal
// offsets are ordered by index, which makes the reported pair predictable.
void Parser::check_overlaps() {
  const std::vector<Field>& fields = result_.layout.fields;
  std::vector<std::size_t> order(fields.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return fields[a].offset != fields[b].offset ? fields[a].offset < fields[b].offset : a < b;
  });
  // Sorted by offset, a field overlaps a field before it exactly when it overlaps the one
  // of those that reaches furthest.
  std::size_t reach = order.empty() ? 0 : order[0];
  for (std::size_t k = 1; k < order.size(); ++k) {
    const Field& before = fields[reach];
    const Field& field = fields[order[k]];
    // Fields that only touch pass: one on bytes 0 to 3 and one at offset 4 compare 4 < 4.
    if (field.offset < before.offset + before.size) {
      // Name the one written later in the text, on its line.
      const std::size_t later = std::max(reach, order[k]);
      const std::size_t earlier = std::min(reach, order[k]);
      // fail copies line_ into the error, so it must be set before that call.
      line_ = lines_[later];
      auto describe = [](const Field& f) {
        std::string s;
        if (f.name.empty()) {
          s = "skip";
        } else {
          append_quoted(s, f.name);
        }
        return s + " (bytes " + decimal(f.offset) + " to " + decimal(f.offset + f.size - 1) + ")";
      };
      const Field& a = fields[later];
      fail(LayoutFault::overlap, a.name.empty() ? std::string_view("skip") : std::string_view(a.name), "");
      std::string& m = result_.error.message;
      const std::size_t field_word = m.rfind("field ");
      m.resize(field_word);
      m += "field " + describe(a) + " overlaps field " + describe(fields[earlier]);
      return;
    }
    if (field.offset + field.size > before.offset + before.size) reach = order[k];
  }
}

LayoutResult Parser::run() {
  if (given_size_ > max_record_size) {
    line_ = 0;
    multi_line_ = false;
    fail(LayoutFault::bad_record_size, {},
         "record size " + decimal(given_size_) + " is above the largest, " + decimal(max_record_size));
    return std::move(result_);
  }
  // Without a fault, parse_item stops at the end or at a separator, and pass_separator moves at
  // least one character, so the loop ends.
  while (!failed()) {
    parse_item();
    if (failed()) break;
    if (at_end()) break;
    pass_separator();
  }
  if (failed()) return std::move(result_);
  if (std::none_of(result_.layout.fields.begin(), result_.layout.fields.end(), is_shown)) {
    line_ = 0;
    multi_line_ = false;
    fail(LayoutFault::no_field, {},
         result_.layout.fields.empty() ? "the layout has no field" : "the layout has no field but skip[N]");
    return std::move(result_);
  }
  check_overlaps();
  if (failed()) return std::move(result_);
  // A given size wins over the end of the last field, so bytes behind the fields still count as
  // part of the record.
  result_.layout.record_size =
      given_size_ != 0 ? static_cast<std::uint32_t>(given_size_) : result_.layout.end;
  return std::move(result_);
}

}  // namespace

// Pass 0 to take the record size from the fields. Test error.fault before using the layout, which
// after a fault may still hold the fields placed before it.
LayoutResult parse_layout(std::string_view text, std::uint64_t record_size) {
  return Parser(text, record_size).run();
}

// The results are indexes into layout.fields in text order, not in offset order.
std::vector<std::size_t> shown_fields(const Layout& layout) {
  std::vector<std::size_t> shown;
  for (std::size_t k = 0; k < layout.fields.size(); ++k)
    if (is_shown(layout.fields[k])) shown.push_back(k);
  return shown;
}

}  // namespace records
