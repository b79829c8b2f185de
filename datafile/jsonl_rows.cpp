// SPDX-License-Identifier: MIT
// real48pack --layout --jsonl: one JSON object a line, read with simdjson. A library of its own
// (datafile_jsonl), so that only real48pack links simdjson.
#include <simdjson.h>

#include <string>

#include "datafile/layout_pack.h"

namespace datafile {
namespace {

simdjson::ondemand::parser parser;
std::string padded;  // the line and simdjson's padding after it

// A value's text as encode_field takes it: a string unescaped, a number as written, a bool.
const char* value_text(simdjson::ondemand::value value, std::string& text) {
  simdjson::ondemand::json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return "not valid JSON";
  switch (type) {
    case simdjson::ondemand::json_type::string: {
      std::string_view s;
      if (value.get_string().get(s) != simdjson::SUCCESS) return "not a valid JSON string";
      text.assign(s);
      return nullptr;
    }
    case simdjson::ondemand::json_type::number: {
      std::string_view raw = value.raw_json_token();
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) raw.remove_suffix(1);
      text.assign(raw);
      return nullptr;
    }
    case simdjson::ondemand::json_type::boolean: {
      bool b = false;
      if (value.get_bool().get(b) != simdjson::SUCCESS) return "not valid JSON";
      text = b ? "true" : "false";
      return nullptr;
    }
    default:
      return "neither a string, a number nor true or false";
  }
}

// The place of a column among the shown fields, or -1 when no field has that name.
long shown_place(const PackLayout& pack, std::string_view key) {
  long place = -1;
  for (std::size_t i = 0; i < pack.shown.size(); ++i)
    if (pack.layout.fields[pack.shown[i]].name == key) place = static_cast<long>(i);
  return place;
}

// One key and its value into the row; the problem with it, or nullptr.
template <typename Member>
const char* take_member(Member member, const PackLayout& pack, JsonRow& row, std::string& column) {
  std::string_view key;
  if (member.unescaped_key().get(key) != simdjson::SUCCESS) return "not valid JSON";
  column.assign(key);
  if (key == "record" || key == "offset" || key == "file") return nullptr;
  const long place = shown_place(pack, key);
  if (place < 0) return "no field of the layout has this name";
  const auto k = static_cast<std::size_t>(place);
  if (row.seen[k]) return "the line names it twice";
  simdjson::ondemand::value value;
  if (member.value().get(value) != simdjson::SUCCESS) return "not valid JSON";
  if (const char* problem = value_text(value, row.texts[k])) return problem;
  row.seen[k] = true;
  return nullptr;
}

}  // namespace

const char* read_json_row(std::string_view line, const PackLayout& pack, JsonRow& row, std::string& column) {
  column.clear();
  const std::size_t last = line.find_last_not_of(" \t\r");
  if (last == std::string_view::npos || line[last] != '}') return "not a JSON object";
  padded.assign(line);
  padded.append(simdjson::SIMDJSON_PADDING, '\0');
  simdjson::ondemand::document document;
  if (parser.iterate(padded.data(), line.size(), padded.size()).get(document) != simdjson::SUCCESS)
    return "not valid JSON";
  simdjson::ondemand::object object;
  if (document.get_object().get(object) != simdjson::SUCCESS) return "not a JSON object";
  for (auto member : object)
    if (const char* problem = take_member(member, pack, row, column)) return problem;
  column.clear();
  // Two objects run together on one line are two records, not one: refused, not cut short.
  if (document.current_location().error() == simdjson::SUCCESS) return "more than one JSON object";
  return nullptr;
}

}  // namespace datafile
