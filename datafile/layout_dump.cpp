// SPDX-License-Identifier: MIT
// real48dump --layout: see layout_dump.h.
#include "datafile/layout_dump.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "datafile/command_line.h"
#include "host/data_files.h"

namespace datafile {
namespace {

constexpr std::size_t max_layout_text = std::size_t{1} << 20;

char* put(char* p, std::string_view text) {
  if (text.empty()) return p;
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

bool is_text(records::FieldType type) {
  return type == records::FieldType::character || type == records::FieldType::string ||
         type == records::FieldType::chars;
}

bool is_float(records::FieldType type) {
  return type == records::FieldType::float32 || type == records::FieldType::float64 ||
         type == records::FieldType::float80;
}

// A float's text is a number unless it spells a NaN, an infinity or an 80-bit oddity.
bool is_number_text(std::string_view text) {
  const std::size_t digit = text.starts_with('-') ? 1 : 0;
  return text.size() > digit && text[digit] >= '0' && text[digit] <= '9';
}

// JSON has no NaN or infinity: the usual names, as strings.
std::string_view json_word(std::string_view text) {
  if (text == "nan") return "NaN";
  if (text == "inf") return "Infinity";
  if (text == "-inf") return "-Infinity";
  return text;
}

// The whole of a layout file, at most max_layout_text bytes: 0 or the error number.
int read_whole(const char* path, std::string& text) {
  const host::DescriptorResult opened = host::open_for_reading(path);
  if (opened.error != 0) return opened.error;
  char block[65536];
  int error = 0;
  for (;;) {
    const host::TransferCount got = host::read_some(opened.fd, block, sizeof block);
    if (got.error != 0) {
      error = got.error;
      break;
    }
    if (got.count == 0) break;
    if (text.size() + got.count > max_layout_text) {
      error = EFBIG;
      break;
    }
    text.append(block, got.count);
  }
  host::close_descriptor(opened.fd);
  return error;
}

// The lines of one file, as the records come.
class LayoutSink final : public RecordSink {
 public:
  LayoutSink(const DumpRun& run, Output& out, std::string_view file, std::string_view name_field)
      : run_(run),
        dump_(*run.layout),
        shape_(line_shapes[run.shape]),
        out_(out),
        file_(file),
        name_field_(name_field),
        record_(run.slice.skip),
        line_(dump_.line_room + name_field.size()),
        text_(std::max(records::field_text_room(dump_.layout),
                       TextEncoding::utf8_room(dump_.layout.record_size))) {}

  bool records(const std::uint8_t* first, std::size_t n) override {
    const std::size_t size = dump_.layout.record_size;
    const std::size_t room = line_.size();
    for (std::size_t i = 0; i < n; ++i, ++record_) {
      // Straight into the output's block when a line fits it, else through a line of its own.
      if (room <= Output::capacity) {
        if (!out_.reserve(room)) return false;
        out_.advance(put_line(out_.cursor(), first + i * size));
        continue;
      }
      const char* end = put_line(line_.data(), first + i * size);
      out_.put(std::string_view(line_.data(), static_cast<std::size_t>(end - line_.data())));
      if (out_.error() != 0) return false;
    }
    return true;
  }

  bool damaged() const { return damaged_; }

 private:
  char* put_line(char* p, const std::uint8_t* record) {
    p = put(p, shape_.open);
    p = put(p, name_field_);
    if (shape_.keyed) p = put(p, "\"record\":");
    p = std::to_chars(p, p + 24, record_).ptr;
    p = put_column_start(p, "offset");
    p = std::to_chars(p, p + 24, run_.slice.skip_bytes + record_ * dump_.layout.record_size).ptr;
    for (const std::size_t k : dump_.shown) {
      const records::Field& field = dump_.layout.fields[k];
      p = put_field(put_column_start(p, field.name), field, record);
    }
    return put(put(p, shape_.close), "\n");
  }

  char* put_column_start(char* p, std::string_view name) const {
    p = put(p, shape_.separator);
    if (shape_.keyed) p = put(put(put(p, "\""), name), "\":");
    return p;
  }

  // A text that is no number: a word (escaped as names are) or a text (as texts are).
  char* put_quoted(char* p, std::string_view text, TextEscaper escape) const {
    return put(escape(put(p, shape_.text_quote), text), shape_.text_quote);
  }

  char* put_field(char* p, const records::Field& field, const std::uint8_t* record) {
    if (field.type == records::FieldType::real48) {
      const real48::Real48 x = records::read_real48(field, record);
      if (dump_.real_form.json_number) return dump_.real_form.put(p, x);
      char* const start = put(p, shape_.text_quote);
      return put(dump_.real_form.put(start, x), shape_.text_quote);
    }
    if (is_text(field.type)) return put_text_field(p, field, record);
    // Numbers straight into the line (the room of a line holds any field's text); a word that
    // needs quotes goes through the field's text.
    const bool word = field.type == records::FieldType::bytes;
    char* const at = word ? text_.data() : p;
    const records::FieldText t = records::format_field(field, record, records::Encoding::utf8, at, text_.size());
    if (t.status != records::FieldStatus::ok) report(field, t.status);
    std::string_view text(at, t.length);
    if (!word && !(is_float(field.type) && !is_number_text(text))) return p + t.length;
    if (!word) text = std::string_view(static_cast<char*>(std::memcpy(text_.data(), at, t.length)), t.length);
    return put_quoted(p, shape_.keyed ? json_word(text) : text, shape_.escape);
  }

  char* put_text_field(char* p, const records::Field& field, const std::uint8_t* record) {
    const records::FieldBytes bytes = records::read_bytes(field, record);
    const records::DecodedText decoded = dump_.encoding.decode(bytes.data, bytes.length, text_.data());
    if (bytes.damaged) report(field, records::FieldStatus::string_too_long);
    if (decoded.bad_bytes != 0) report(field, records::FieldStatus::bad_character);
    return put_quoted(p, std::string_view(text_.data(), decoded.length), shape_.text_escape);
  }

  void report(const records::Field& field, records::FieldStatus status) {
    damaged_ = true;
    char number[24];
    report_name(run_.program, file_,
                {": record ", decimal(record_, number), ", field ", field.name, ": ", records::status_text(status)});
  }

  const DumpRun& run_;
  const LayoutDump& dump_;
  const LineShape& shape_;
  Output& out_;
  std::string_view file_, name_field_;
  std::uint64_t record_;
  std::vector<char> line_, text_;
  bool damaged_ = false;
};

}  // namespace

int parse_layout_option(std::string_view program, std::string_view given, std::uint64_t record_size,
                        records::Layout& layout) {
  std::string text;
  std::string_view source = "--layout";
  if (given.starts_with('@')) {
    const std::string path(given.substr(1));
    if (const int error = read_whole(path.c_str(), text); error != 0) {
      report_name(program, path, {": ", host::error_text(error)});
      return exit_failure;
    }
    source = given.substr(1);
  } else {
    text = given;
  }
  records::LayoutResult parsed = records::parse_layout(text, record_size);
  if (!parsed.ok()) {
    report_name(program, source, {": ", parsed.error.message});
    return exit_usage;
  }
  if (parsed.layout.record_size > max_span) {
    char number[24];
    report_name(program, source, {": records of more than ", decimal(max_span, number), " bytes are not supported"});
    return exit_usage;
  }
  layout = std::move(parsed.layout);
  return exit_ok;
}

int read_layout(std::string_view program, std::string_view given, std::uint64_t record_size, LayoutDump& dump) {
  if (const int status = parse_layout_option(program, given, record_size, dump.layout); status != exit_ok)
    return status;
  dump.shown = records::shown_fields(dump.layout);
  std::size_t room = 128;  // the fixed texts, the record number and the offset
  for (const std::size_t k : dump.shown) {
    const records::Field& field = dump.layout.fields[k];
    const std::size_t text = std::max(records::field_text_room(field), TextEncoding::utf8_room(field.room));
    room += 2 * field.name.size() + 16 + 6 * text + value_room;
  }
  dump.line_room = room;
  return exit_ok;
}

int place_layout(std::string_view program, const LayoutRequest& request, LayoutDump& dump, DumpSetup& setup) {
  DumpRun& run = setup.run;
  if (request.fields_given) return usage_error(program, "--field-offset does not go with", "--layout");
  const int read = read_layout(program, request.layout, request.record_size_given ? run.slice.record_size : 0, dump);
  if (read != exit_ok) return read;
  if (!dump.encoding.open(request.encoding)) return usage_error(program, "unknown encoding in", request.encoding);
  dump.real_form = request.real_form;
  run.slice.record_size = dump.layout.record_size;
  run.slice.span_start = 0;
  run.slice.span_length = dump.layout.record_size;
  // Offsets of the slice stay within 64 bits.
  if (run.slice.skip_bytes > static_cast<std::uint64_t>(INT64_MAX) ||
      run.slice.skip > (static_cast<std::uint64_t>(INT64_MAX) - run.slice.skip_bytes) / run.slice.record_size)
    return usage_error(program, "--skip too large for the record size in", "--skip");
  run.layout = &dump;
  run.shape = setup.shape;
  return exit_ok;
}

std::string header_of_layout(const LineShape& shape, const LayoutDump& dump, bool named) {
  if (!shape.header) return {};
  std::string line = named ? "file" : "";
  for (const std::string_view column : {std::string_view("record"), std::string_view("offset")})
    line.append(line.empty() ? "" : shape.separator).append(column);
  for (const std::size_t k : dump.shown) line.append(shape.separator).append(dump.layout.fields[k].name);
  return line + "\n";
}

SliceEnd dump_by_layout(int fd, std::string_view name, std::string_view name_field, const DumpRun& run,
                        Output& out, Progress& progress) {
  LayoutSink sink(run, out, name, name_field);
  const SliceEnd end = read_slice(fd, run.program, name, run.slice, sink, progress);
  return end == SliceEnd::whole && sink.damaged() ? SliceEnd::failed : end;
}

}  // namespace datafile
