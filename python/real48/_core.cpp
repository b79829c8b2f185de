// SPDX-License-Identifier: MIT
// The CPython extension: Real48 records to and from float64 arrays, one number to and from
// text. Buffers come in and go out through the buffer protocol (arrays made by numpy.empty),
// so no numpy header is needed; the library's sources are compiled into this
// module, so no shared library is either. Every loop over records runs without the GIL.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "real48/real48.h"
#include "real48/real48_c.h"

#if __has_include("records/record_layout.h")
#define R48_HAVE_RECORDS 1
#include <memory>
#include <string>
#include <vector>

#include "records/record_layout.h"
#else
#define R48_HAVE_RECORDS 0
#endif

namespace {

PyObject* real48_error = nullptr;  // real48.Real48Error, a ValueError
PyObject* numpy_empty = nullptr;   // numpy.empty: its default dtype is float64
PyObject* numpy_ascontiguousarray = nullptr;
PyObject* float64_dtype = nullptr;
PyObject* object_dtype = nullptr;  // numpy.dtype(object)

constexpr Py_ssize_t record_size = 6;

// ---------------------------------------------------------------------------------------
// Arguments: METH_FASTCALL | METH_KEYWORDS, matched by name, so that a one-record call costs
// no tuple or dictionary.
// ---------------------------------------------------------------------------------------

template <std::size_t N>
bool take_arguments(const char* function, const char* const (&names)[N], std::size_t required,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject* (&out)[N]) {
  for (auto& slot : out) slot = nullptr;
  if (nargs > static_cast<Py_ssize_t>(N)) {
    PyErr_Format(PyExc_TypeError, "%s() takes at most %zu arguments (%zd given)", function, N, nargs);
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    std::size_t i = 0;
    while (i < N && PyUnicode_CompareWithASCIIString(key, names[i]) != 0) ++i;
    if (i == N) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
      return false;
    }
    if (out[i] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function, names[i]);
      return false;
    }
    out[i] = args[nargs + k];
  }
  for (std::size_t i = 0; i < required; ++i)
    if (out[i] == nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", function, names[i]);
      return false;
    }
  return true;
}

// An optional int argument: absent or None keeps the default.
bool take_size(PyObject* arg, const char* name, Py_ssize_t fallback, Py_ssize_t& value) {
  value = fallback;
  if (arg == nullptr || arg == Py_None) return true;
  value = PyNumber_AsSsize_t(arg, PyExc_OverflowError);
  if (value == -1 && PyErr_Occurred()) return false;
  if (value < 0) {
    PyErr_Format(PyExc_ValueError, "%s must not be negative (%zd)", name, value);
    return false;
  }
  return true;
}

bool take_int(PyObject* arg, int fallback, int& value) {
  value = fallback;
  if (arg == nullptr) return true;
  const long v = PyLong_AsLong(arg);
  if (v == -1 && PyErr_Occurred()) return false;
  // Held to what any form can mean; real48_form holds it further.
  value = v < -1000 ? -1000 : v > 1000 ? 1000 : static_cast<int>(v);
  return true;
}

// ---------------------------------------------------------------------------------------
// Records in a buffer: where the first is, how many there are, how far apart.
// ---------------------------------------------------------------------------------------

struct Buffer {
  Py_buffer view{};
  bool held = false;
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() {
    if (held) PyBuffer_Release(&view);
  }
  bool get(PyObject* object, int flags) {
    held = PyObject_GetBuffer(object, &view, flags) == 0;
    return held;
  }
};

struct RecordSpan {
  unsigned char* first = nullptr;
  Py_ssize_t count = 0;
  Py_ssize_t stride = record_size;  // negative for an array read backwards
};

// A 1-D array of 6-byte items (one Real48 field of a structured array, a "V6" or "S6" array)
// holds one record per item, at its own stride; any other buffer is C-contiguous bytes in
// which the records start at offset, stride bytes apart. count (or -1: as many as fit) is
// checked against the room.
bool locate_records(Buffer& buffer, PyObject* stride_arg, PyObject* offset_arg, Py_ssize_t count,
                    RecordSpan& span) {
  const Py_buffer& view = buffer.view;
  span.first = static_cast<unsigned char*>(view.buf);
  if (view.ndim == 1 && view.itemsize == record_size && view.strides != nullptr) {
    if ((stride_arg != nullptr && stride_arg != Py_None) ||
        (offset_arg != nullptr && offset_arg != Py_None && PyObject_IsTrue(offset_arg))) {
      PyErr_SetString(PyExc_ValueError,
                      "an array of 6-byte items is read at its own stride: slice it instead of "
                      "giving stride or offset");
      return false;
    }
    span.stride = view.strides[0];
    if (count < 0) count = view.shape[0];
    if (count > view.shape[0]) {
      PyErr_Format(PyExc_ValueError, "count %zd is more than the %zd records of the array", count,
                   view.shape[0]);
      return false;
    }
    span.count = count;
    return true;
  }
  if (!PyBuffer_IsContiguous(&view, 'C')) {
    PyErr_SetString(PyExc_ValueError,
                    "the buffer is neither contiguous nor a 1-D array of 6-byte items (copy it "
                    "with numpy.ascontiguousarray)");
    return false;
  }
  Py_ssize_t offset = 0;
  if (!take_size(stride_arg, "stride", record_size, span.stride) ||
      !take_size(offset_arg, "offset", 0, offset))
    return false;
  if (span.stride < record_size) {
    PyErr_Format(PyExc_ValueError, "stride %zd is less than the 6 bytes of a record", span.stride);
    return false;
  }
  const Py_ssize_t length = view.len;
  // Records that fit whole: the first at offset, the last ending at or before length.
  const Py_ssize_t room =
      offset > length - record_size ? 0 : (length - offset - record_size) / span.stride + 1;
  if (count < 0) count = room;
  if (count > room) {
    PyErr_Format(PyExc_ValueError,
                 "count %zd is more than the %zd records that %zd bytes hold from offset %zd at stride %zd",
                 count, room, length, offset, span.stride);
    return false;
  }
  span.first += offset;
  span.count = count;
  return true;
}

// The loops, with the GIL released: the buffers stay exported, so nothing can resize them.
void records_to_doubles(const RecordSpan& span, double* values) {
  Py_BEGIN_ALLOW_THREADS;
  if (span.stride >= 0) {
    real48_array_to_double(span.first, static_cast<std::size_t>(span.count),
                           static_cast<std::size_t>(span.stride), values);
  } else {
    const unsigned char* record = span.first;
    for (Py_ssize_t i = 0; i < span.count; ++i, record += span.stride) values[i] = real48_to_double(record);
  }
  Py_END_ALLOW_THREADS;
}

Py_ssize_t doubles_to_records(const double* values, Py_ssize_t count, const RecordSpan& span) {
  Py_ssize_t written = 0;
  Py_BEGIN_ALLOW_THREADS;
  if (span.stride >= 0) {
    written = static_cast<Py_ssize_t>(real48_array_from_double(
        values, static_cast<std::size_t>(count), span.first, static_cast<std::size_t>(span.stride)));
  } else {
    unsigned char* record = span.first;
    while (written < count && real48_from_double(values[written], record) == REAL48_OK) {
      ++written;
      record += span.stride;
    }
  }
  Py_END_ALLOW_THREADS;
  return written;
}

// ---------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------

// Real48Error(message) with its index (None for a text).
void raise_real48_error(PyObject* message, PyObject* index) {
  if (message == nullptr) return;
  PyObject* error = PyObject_CallOneArg(real48_error, message);
  Py_DECREF(message);
  if (error == nullptr) return;
  if (PyObject_SetAttrString(error, "index", index) == 0) PyErr_SetObject(real48_error, error);
  Py_DECREF(error);
}

void raise_value_error(double value, Py_ssize_t index) {
  char* text = PyOS_double_to_string(value, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
  if (text == nullptr) return;
  const char* why = value != value ? "not a number" : "out of range";
  PyObject* message = PyUnicode_FromFormat("value %zd (%s) has no Real48: %s", index, text, why);
  PyMem_Free(text);
  PyObject* position = PyLong_FromSsize_t(index);
  if (position != nullptr)
    raise_real48_error(message, position);
  else
    Py_XDECREF(message);
  Py_XDECREF(position);
}

// The text in a message: its repr, cut so that a long text keeps the message one line.
PyObject* shown_text(PyObject* text) {
  PyObject* shown = PyObject_Repr(text);
  if (shown == nullptr || PyUnicode_GET_LENGTH(shown) <= 60) return shown;
  PyObject* cut = PyUnicode_Substring(shown, 0, 56);
  Py_DECREF(shown);
  if (cut == nullptr) return nullptr;
  PyObject* longer = PyUnicode_FromFormat("%U...", cut);
  Py_DECREF(cut);
  return longer;
}

// ---------------------------------------------------------------------------------------
// to_float64, from_float64
// ---------------------------------------------------------------------------------------

PyObject* to_float64(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"buf", "stride", "offset", "count"};
  PyObject* arg[4];
  if (!take_arguments("to_float64", names, 1, args, nargs, kwnames, arg)) return nullptr;
  Py_ssize_t count = -1;
  if (arg[3] != nullptr && arg[3] != Py_None && !take_size(arg[3], "count", -1, count)) return nullptr;
  Buffer source;
  if (!source.get(arg[0], PyBUF_RECORDS_RO)) return nullptr;
  RecordSpan span;
  if (!locate_records(source, arg[1], arg[2], count, span)) return nullptr;
  // numpy.empty, then written through the buffer protocol: a quarter of numpy.frombuffer's cost
  // for one record, and the array owns its memory.
  PyObject* length = PyLong_FromSsize_t(span.count);
  if (length == nullptr) return nullptr;
  PyObject* array = PyObject_CallOneArg(numpy_empty, length);
  Py_DECREF(length);
  if (array == nullptr) return nullptr;
  Buffer values;
  if (!values.get(array, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS)) {
    Py_DECREF(array);
    return nullptr;
  }
  records_to_doubles(span, static_cast<double*>(values.view.buf));
  return array;
}

bool is_native_double(const Py_buffer& view) {
  const char* f = view.format;
  if (f == nullptr || view.itemsize != 8) return false;
  if (*f == '@' || *f == '=' || *f == '<') ++f;  // this code runs little-endian (setup.py checks)
  return f[0] == 'd' && f[1] == '\0';
}

PyObject* from_float64(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"values", "out", "stride", "offset"};
  PyObject* arg[4];
  if (!take_arguments("from_float64", names, 1, args, nargs, kwnames, arg)) return nullptr;
  PyObject* out = arg[1] == Py_None ? nullptr : arg[1];

  // The values as contiguous native doubles: a copy only when they are not already.
  Buffer values;
  PyObject* converted = nullptr;
  if (!values.get(arg[0], PyBUF_RECORDS_RO)) {
    PyErr_Clear();
  } else if (!is_native_double(values.view) || !PyBuffer_IsContiguous(&values.view, 'C')) {
    PyBuffer_Release(&values.view);
    values.held = false;
  }
  if (!values.held) {
    PyObject* call[] = {arg[0], float64_dtype};
    converted = PyObject_Vectorcall(numpy_ascontiguousarray, call, 2, nullptr);
    if (converted == nullptr) return nullptr;
    const bool got = values.get(converted, PyBUF_RECORDS_RO);
    Py_DECREF(converted);  // the exported buffer keeps the array alive
    if (!got) return nullptr;
  }
  const Py_ssize_t count = values.view.len / 8;
  const auto* doubles = static_cast<const double*>(values.view.buf);

  PyObject* result = nullptr;
  RecordSpan span;
  Buffer target;
  if (out == nullptr) {
    Py_ssize_t stride = record_size, offset = 0;
    if (!take_size(arg[2], "stride", record_size, stride) || !take_size(arg[3], "offset", 0, offset))
      return nullptr;
    if (offset > stride - record_size) {
      PyErr_Format(PyExc_ValueError,
                   "a record of %zd bytes has no room for 6 bytes at offset %zd (give out= to write "
                   "into a buffer of your own)",
                   stride, offset);
      return nullptr;
    }
    if (count > 0 && stride > PY_SSIZE_T_MAX / count) return PyErr_NoMemory();
    result = PyBytes_FromStringAndSize(nullptr, count * stride);
    if (result == nullptr) return nullptr;
    // The bytes around the records are zero, as a packer writes padding.
    if (stride != record_size)
      std::memset(PyBytes_AS_STRING(result), 0, static_cast<std::size_t>(count * stride));
    span.first = reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(result)) + offset;
    span.count = count;
    span.stride = stride;
  } else {
    if (!target.get(out, PyBUF_RECORDS)) return nullptr;
    if (!locate_records(target, arg[2], arg[3], count, span)) return nullptr;
  }
  const Py_ssize_t written = doubles_to_records(doubles, count, span);
  if (written != count) {
    Py_XDECREF(result);
    raise_value_error(doubles[written], written);
    return nullptr;
  }
  if (result != nullptr) return result;
  Py_INCREF(out);
  return out;
}

// ---------------------------------------------------------------------------------------
// One number: parse, format, exact_decimal
// ---------------------------------------------------------------------------------------

// The six bytes of one record, from any buffer of exactly six bytes.
bool take_record(PyObject* object, std::uint8_t (&record)[6]) {
  Buffer buffer;
  if (!buffer.get(object, PyBUF_SIMPLE)) return false;
  if (buffer.view.len != record_size) {
    PyErr_Format(PyExc_ValueError, "a record is 6 bytes, not %zd", buffer.view.len);
    return false;
  }
  std::memcpy(record, buffer.view.buf, 6);
  return true;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal text too small or too large for a double is below one: the place of its
// first non-zero digit plus its exponent is negative.
bool decimal_is_tiny(const char* t, std::size_t n) {
  std::size_t i = (n > 0 && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  constexpr std::int64_t held = std::int64_t{1} << 40;  // far beyond any exponent a double has
  std::int64_t place = 0;
  bool seen = false, after_point = false;
  for (; i < n && (is_digit(t[i]) || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      after_point = true;
      continue;
    }
    seen = seen || t[i] != '0';
    if (!seen && after_point && place > -held) --place;
    if (seen && !after_point && place < held) ++place;
  }
  std::int64_t exponent = 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    const bool negative = i < n && t[i] == '-';
    if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
    for (; i < n && is_digit(t[i]); ++i)
      if (exponent < held) exponent = exponent * 10 + (t[i] - '0');
    if (negative) exponent = -exponent;
  }
  return place + exponent < 0;
}

// As a program that works with IEEE doubles reads the text (std::from_chars, a leading "+"
// allowed), then rounded to Real48: real48pack's --parse=double.
real48_status parse_through_double(const char* t, std::size_t n, std::uint8_t (&record)[6]) {
  std::memset(record, 0, 6);
  const char* const end = t + n;
  const char* first = (n > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') ? t + 1 : t;
  double d = 0;
  const std::from_chars_result r = std::from_chars(first, end, d);
  if (r.ptr != end || r.ec == std::errc::invalid_argument) return REAL48_NOT_A_NUMBER;
  if (r.ec == std::errc::result_out_of_range) return decimal_is_tiny(t, n) ? REAL48_OK : REAL48_OUT_OF_RANGE;
  return real48_from_double(d, record);
}

PyObject* parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"text", "mode"};
  PyObject* arg[2];
  if (!take_arguments("parse", names, 1, args, nargs, kwnames, arg)) return nullptr;
  bool legacy = true;
  if (arg[1] != nullptr) {
    if (!PyUnicode_Check(arg[1]) || (PyUnicode_CompareWithASCIIString(arg[1], "legacy") != 0 &&
                                     PyUnicode_CompareWithASCIIString(arg[1], "double") != 0)) {
      PyErr_Format(PyExc_ValueError, "mode must be 'legacy' or 'double', not %R", arg[1]);
      return nullptr;
    }
    legacy = PyUnicode_CompareWithASCIIString(arg[1], "legacy") == 0;
  }
  const char* text = nullptr;
  Py_ssize_t length = 0;
  Buffer bytes;
  if (PyUnicode_Check(arg[0])) {
    text = PyUnicode_AsUTF8AndSize(arg[0], &length);
    if (text == nullptr) return nullptr;
  } else if (bytes.get(arg[0], PyBUF_SIMPLE)) {
    text = static_cast<const char*>(bytes.view.buf);
    length = bytes.view.len;
  } else {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "parse() takes a str or bytes, not %.100s", Py_TYPE(arg[0])->tp_name);
    return nullptr;
  }
  std::uint8_t record[6];
  const auto n = static_cast<std::size_t>(length);
  const real48_status status = legacy ? real48_parse(text, n, record) : parse_through_double(text, n, record);
  if (status == REAL48_OK) return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(record), 6);
  PyObject* shown = shown_text(arg[0]);
  if (shown == nullptr) return nullptr;
  PyObject* message = PyUnicode_FromFormat("%U is %s", shown,
                                           status == REAL48_NOT_A_NUMBER ? "not a number" : "out of range");
  Py_DECREF(shown);
  raise_real48_error(message, Py_None);
  return nullptr;
}

PyObject* format(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"record", "width", "decimals"};
  PyObject* arg[3];
  if (!take_arguments("format", names, 1, args, nargs, kwnames, arg)) return nullptr;
  std::uint8_t record[6];
  int width = 17, decimals = -1;
  if (!take_record(arg[0], record) || !take_int(arg[1], 17, width) || !take_int(arg[2], -1, decimals))
    return nullptr;
  char text[REAL48_TEXT_SIZE];
  const std::size_t length = real48_format(record, real48_form(width, decimals), text, sizeof text);
  return PyUnicode_DecodeASCII(text, static_cast<Py_ssize_t>(length), nullptr);
}

PyObject* exact_decimal(PyObject*, PyObject* record_arg) {
  std::uint8_t record[6];
  if (!take_record(record_arg, record)) return nullptr;
  char text[REAL48_EXACT_DECIMAL_SIZE];
  const std::size_t length = real48_exact_decimal(record, text, sizeof text);
  return PyUnicode_DecodeASCII(text, static_cast<Py_ssize_t>(length), nullptr);
}

// ---------------------------------------------------------------------------------------
// Whole records: the layout parsed by the library's own parser, text fields decoded in C.
// Built when the tree holds the record layout library.
// ---------------------------------------------------------------------------------------
#if R48_HAVE_RECORDS

PyObject* layout_error = nullptr;  // real48.LayoutError, a ValueError

constexpr records::FieldType all_types[] = {
    records::FieldType::real48,  records::FieldType::int8,      records::FieldType::int16,
    records::FieldType::int32,   records::FieldType::int64,     records::FieldType::uint8,
    records::FieldType::uint16,  records::FieldType::uint32,    records::FieldType::uint64,
    records::FieldType::float32, records::FieldType::float64,   records::FieldType::float80,
    records::FieldType::boolean, records::FieldType::character, records::FieldType::string,
    records::FieldType::chars,   records::FieldType::bytes,     records::FieldType::skip,
};

// parse_layout(text, record_size=0) -> (record_size, ((name, type, offset, size, room), ...))
PyObject* parse_layout(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"text", "record_size"};
  PyObject* arg[2];
  if (!take_arguments("parse_layout", names, 1, args, nargs, kwnames, arg)) return nullptr;
  Py_ssize_t record_size = 0;
  if (!take_size(arg[1], "record_size", 0, record_size)) return nullptr;
  Py_ssize_t length = 0;
  const char* text = PyUnicode_Check(arg[0]) ? PyUnicode_AsUTF8AndSize(arg[0], &length) : nullptr;
  if (text == nullptr) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "a layout is a str");
    return nullptr;
  }
  const records::LayoutResult parsed = records::parse_layout(
      std::string_view(text, static_cast<std::size_t>(length)), static_cast<std::uint64_t>(record_size));
  if (!parsed.ok()) {
    PyObject* error = PyObject_CallFunction(layout_error, "s#", parsed.error.message.data(),
                                            static_cast<Py_ssize_t>(parsed.error.message.size()));
    if (error == nullptr) return nullptr;
    PyObject* field = PyUnicode_DecodeUTF8(parsed.error.field.data(),
                                           static_cast<Py_ssize_t>(parsed.error.field.size()), "replace");
    PyObject* line = PyLong_FromUnsignedLong(parsed.error.line);
    if (field != nullptr && line != nullptr && PyObject_SetAttrString(error, "field", field) == 0 &&
        PyObject_SetAttrString(error, "line", line) == 0)
      PyErr_SetObject(layout_error, error);
    Py_XDECREF(field);
    Py_XDECREF(line);
    Py_DECREF(error);
    return nullptr;
  }
  const std::vector<records::Field>& fields = parsed.layout.fields;
  PyObject* table = PyTuple_New(static_cast<Py_ssize_t>(fields.size()));
  if (table == nullptr) return nullptr;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const records::Field& f = fields[i];
    const std::string_view type = records::type_name(f.type);
    PyObject* row =
        Py_BuildValue("(s#s#III)", f.name.data(), static_cast<Py_ssize_t>(f.name.size()), type.data(),
                      static_cast<Py_ssize_t>(type.size()), f.offset, f.size, f.room);
    if (row == nullptr) {
      Py_DECREF(table);
      return nullptr;
    }
    PyTuple_SET_ITEM(table, static_cast<Py_ssize_t>(i), row);
  }
  return Py_BuildValue("(IN)", parsed.layout.record_size, table);
}

bool field_of(PyObject* type_name, unsigned long offset, unsigned long size, unsigned long room,
              records::Field& field) {
  for (records::FieldType type : all_types) {
    const std::string_view name = records::type_name(type);
    if (PyUnicode_CompareWithASCIIString(type_name, std::string(name).c_str()) == 0) {
      field = records::Field{{},
                             type,
                             static_cast<std::uint32_t>(offset),
                             static_cast<std::uint32_t>(size),
                             static_cast<std::uint32_t>(room)};
      return true;
    }
  }
  PyErr_Format(PyExc_ValueError, "no field type %R", type_name);
  return false;
}

// One UTF-8 character of a well-formed text (decode_text writes no other).
char32_t next_code(const unsigned char*& p) {
  const unsigned char b = *p++;
  if (b < 0x80) return b;
  const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t c = b & (0x3F >> more);
  for (int k = 0; k < more; ++k) c = (c << 6) | (*p++ & 0x3F);
  return c;
}

// The checks that decode_texts and text_objects share: the field and the records in the buffer.
bool text_field(PyObject* source_object, Py_ssize_t record_size, Py_ssize_t count, PyObject* type_name,
                unsigned long offset, unsigned long size, unsigned long room, int encoding, Buffer& source,
                records::Field& field) {
  if (!field_of(type_name, offset, size, room, field) || !source.get(source_object, PyBUF_SIMPLE))
    return false;
  if (record_size <= 0 || count < 0 || count > source.view.len / record_size || encoding < 0 ||
      encoding > 2 || offset + size > static_cast<unsigned long>(record_size)) {
    PyErr_SetString(PyExc_ValueError, "the records of the text field do not fit the buffer");
    return false;
  }
  return true;
}

// The code points of one text field into out[0 .. width), the rest zero; the count written.
// Every byte of cp437 and latin1 has its character (ASCII as it stands); UTF-8 goes through
// the library's decoder, which marks bad bytes. damaged: the text's status, if any.
Py_ssize_t decode_one(const records::Field& field, const std::uint8_t* record, records::Encoding code,
                      char* utf8, char32_t* out, Py_ssize_t width, records::FieldStatus& damaged) {
  const records::FieldBytes text = records::read_bytes(field, record);
  damaged = text.damaged ? records::FieldStatus::string_too_long : records::FieldStatus::ok;
  Py_ssize_t n = 0;
  if (code != records::Encoding::utf8) {
    for (std::uint32_t k = 0; k < text.length && n < width; ++k) {
      const std::uint8_t b = text.data[k];
      out[n++] = b < 0x80 ? b : records::byte_to_unicode(code, b);
    }
  } else {
    const records::DecodedText decoded = records::decode_text(code, text.data, text.length, utf8);
    if (decoded.bad_bytes != 0 && !text.damaged) damaged = records::FieldStatus::bad_character;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const auto* end = p + decoded.length;
    while (p < end && n < width) out[n++] = next_code(p);
  }
  for (Py_ssize_t k = n; k < width; ++k) out[k] = 0;
  return n;
}

// The arguments that decode_texts and text_objects share (buf, record_size, count, type,
// offset, size, room, encoding): the buffer, the field they name, and a text's width in code
// points. False with the Python error set.
struct TextColumn {
  Buffer source;
  records::Field field;
  Py_ssize_t record_size = 0, count = 0, width = 0;
  unsigned long room = 0;
  records::Encoding code{};
};

bool take_text_column(PyObject* args, TextColumn& c) {
  PyObject *source_object, *type_name;
  unsigned long offset, size;
  int encoding;
  if (!PyArg_ParseTuple(args, "OnnUkkki", &source_object, &c.record_size, &c.count, &type_name, &offset, &size,
                        &c.room, &encoding))
    return false;
  if (!text_field(source_object, c.record_size, c.count, type_name, offset, size, c.room, encoding, c.source,
                  c.field))
    return false;
  c.width = c.field.type == records::FieldType::character ? 1 : static_cast<Py_ssize_t>(c.room);
  c.code = static_cast<records::Encoding>(encoding);
  return true;
}

// decode_texts(buf, record_size, count, type, offset, size, room, encoding)
//   -> (UCS-4 bytes: count texts of `width` code points, width, first damaged record or -1,
//       its FieldStatus)
// encoding: 0 cp437, 1 latin1, 2 utf8 (the library's). A damaged text is still decoded.
PyObject* decode_texts(PyObject*, PyObject* args) {
  TextColumn column;
  if (!take_text_column(args, column)) return nullptr;
  const Buffer& source = column.source;
  const records::Field& field = column.field;
  const Py_ssize_t record_size = column.record_size, count = column.count, width = column.width;
  const unsigned long room = column.room;
  if (width > 0 && count > PY_SSIZE_T_MAX / 4 / width) return PyErr_NoMemory();
  PyObject* texts = PyBytes_FromStringAndSize(nullptr, count * width * 4);
  if (texts == nullptr) return nullptr;
  const records::Encoding code = column.code;
  char* const utf8 = static_cast<char*>(PyMem_RawMalloc(records::utf8_room(code, room) + 1));
  if (utf8 == nullptr) {
    Py_DECREF(texts);
    return PyErr_NoMemory();
  }
  Py_ssize_t damaged = -1;
  records::FieldStatus why = records::FieldStatus::ok;
  Py_BEGIN_ALLOW_THREADS;
  const auto* record = static_cast<const std::uint8_t*>(source.view.buf);
  auto* out = reinterpret_cast<char32_t*>(PyBytes_AS_STRING(texts));
  for (Py_ssize_t i = 0; i < count; ++i, record += record_size, out += width) {
    records::FieldStatus status;
    decode_one(field, record, code, utf8, out, width, status);
    if (damaged < 0 && status != records::FieldStatus::ok) {
      damaged = i;
      why = status;
    }
  }
  Py_END_ALLOW_THREADS;
  PyMem_RawFree(utf8);
  return Py_BuildValue("(Nnni)", texts, width, damaged, static_cast<int>(why));
}

// Each byte's character in cp437 and latin1, so that a str is built without calling a decoder
// for each byte: every character of both is in the Basic Multilingual Plane.
char16_t single_byte_characters[2][256];

void fill_single_byte_characters() {
  for (int code = 0; code < 2; ++code)
    for (int b = 0; b < 256; ++b)
      single_byte_characters[code][b] = static_cast<char16_t>(
          records::byte_to_unicode(static_cast<records::Encoding>(code), static_cast<std::uint8_t>(b)));
}

// A text of cp437 or latin1 bytes as a str, written in place at the narrowest width CPython
// requires of it: the bytes themselves for ASCII, one byte a character up to U+00FF, two above.
PyObject* single_byte_text(const std::uint8_t* data, std::uint32_t length, const char16_t (&characters)[256]) {
  char16_t widest = 0;
  for (std::uint32_t k = 0; k < length; ++k) widest = characters[data[k]] > widest ? characters[data[k]] : widest;
  PyObject* text = PyUnicode_New(length, widest < 0x80 ? 0x7F : widest);
  if (text == nullptr) return nullptr;
  if (widest < 0x80) {
    std::memcpy(PyUnicode_1BYTE_DATA(text), data, length);
  } else if (widest < 0x100) {
    Py_UCS1* out = PyUnicode_1BYTE_DATA(text);
    for (std::uint32_t k = 0; k < length; ++k) out[k] = static_cast<Py_UCS1>(characters[data[k]]);
  } else {
    Py_UCS2* out = PyUnicode_2BYTE_DATA(text);
    for (std::uint32_t k = 0; k < length; ++k) out[k] = characters[data[k]];
  }
  return text;
}

inline bool is_ascii(const records::FieldBytes& text) {
  std::uint8_t any = 0;
  for (std::uint32_t k = 0; k < text.length; ++k) any |= text.data[k];
  return any < 0x80;
}

// A new 1-D numpy array of count objects (None) and where its item pointers lie, so that a
// column is filled without a Python call an item. The array is made here, so it is contiguous
// and nobody else holds it.
PyObject* new_object_array(Py_ssize_t count, PyObject**& items) {
  PyObject* length = PyLong_FromSsize_t(count);
  if (length == nullptr) return nullptr;
  PyObject* call[] = {length, object_dtype};
  PyObject* array = PyObject_Vectorcall(numpy_empty, call, 2, nullptr);
  Py_DECREF(length);
  if (array == nullptr) return nullptr;
  PyObject* interface = PyObject_GetAttrString(array, "__array_interface__");
  PyObject* data = interface != nullptr && PyDict_Check(interface) ? PyDict_GetItemString(interface, "data") : nullptr;
  void* address = data != nullptr && PyTuple_Check(data) && PyTuple_GET_SIZE(data) == 2
                      ? PyLong_AsVoidPtr(PyTuple_GET_ITEM(data, 0))
                      : nullptr;
  Py_XDECREF(interface);
  if (address == nullptr && count > 0) {
    Py_DECREF(array);
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "numpy gave no address for an object array");
    return nullptr;
  }
  items = static_cast<PyObject**>(address);
  return array;
}

// Item i of an object array from new_object_array takes item (a new reference); the None
// it held goes.
inline void set_object(PyObject** items, Py_ssize_t i, PyObject* item) {
  PyObject* old = items[i];
  items[i] = item;
  Py_XDECREF(old);
}

// The str of each one-byte text, made the first time that byte is met: a char column has 256
// texts at most, and each record's str is then one reference more, not one object more.
struct OneCharacterTexts {
  PyObject* text[256] = {};
  OneCharacterTexts() = default;
  OneCharacterTexts(const OneCharacterTexts&) = delete;
  OneCharacterTexts& operator=(const OneCharacterTexts&) = delete;
  ~OneCharacterTexts() {
    for (PyObject* t : text) Py_XDECREF(t);
  }
  PyObject* get(std::uint8_t byte, char16_t character) {
    if (text[byte] == nullptr) text[byte] = PyUnicode_FromOrdinal(character);
    Py_XINCREF(text[byte]);
    return text[byte];
  }
};

// The str last made for texts of each hash, so that a text met again (a code, a name, a memo
// repeated down a file) is one reference more rather than one object more: the str is shared,
// as str may be, and millions of equal texts cost no memory each. A slot is found by the
// text's bytes in the record, which stay in the held buffer for the whole call; a collision
// only makes a new str.
class RecentTexts {
 public:
  RecentTexts() : slots_(new Slot[std::size_t{1} << bits]) {}
  RecentTexts(const RecentTexts&) = delete;
  RecentTexts& operator=(const RecentTexts&) = delete;
  ~RecentTexts() {
    for (std::size_t k = 0; k < std::size_t{1} << bits; ++k) Py_XDECREF(slots_[k].text);
  }
  // The str of these bytes if one was made; nullptr (no error) if not.
  PyObject* find(std::uint64_t h, const std::uint8_t* data, std::uint32_t length) {
    Slot& s = slots_[slot_of(h)];
    // The whole hash first: texts that differ seldom get as far as comparing their bytes.
    if (s.text == nullptr || s.hash != h || s.length != length || std::memcmp(s.data, data, length) != 0)
      return nullptr;
    Py_INCREF(s.text);
    return s.text;
  }
  void keep(std::uint64_t h, const std::uint8_t* data, std::uint32_t length, PyObject* text) {
    Slot& s = slots_[slot_of(h)];
    Py_INCREF(text);
    Py_XDECREF(s.text);
    s = {data, length, h, text};
  }
  // The length and the first and last eight bytes: cheap, and enough to tell texts apart.
  static std::uint64_t hash(const std::uint8_t* data, std::uint32_t length) {
    std::uint64_t h = length;
    if (length >= 8) {
      std::uint64_t first, last;
      std::memcpy(&first, data, 8);
      std::memcpy(&last, data + length - 8, 8);
      h ^= first * 0x9E3779B97F4A7C15u;
      h = (h ^ (h >> 29) ^ last) * 0xBF58476D1CE4E5B9u;
    } else {
      for (std::uint32_t k = 0; k < length; ++k) h = (h << 8) | data[k];
      h *= 0x9E3779B97F4A7C15u;
    }
    return h ^ (h >> 32);
  }

 private:
  struct Slot {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint64_t hash = 0;
    PyObject* text = nullptr;
  };
  static constexpr int bits = 12;
  static std::size_t slot_of(std::uint64_t h) {
    return static_cast<std::size_t>(h >> (32 - bits)) & ((std::size_t{1} << bits) - 1);
  }
  std::unique_ptr<Slot[]> slots_;  // 128 KiB: not on a thread's stack
};

// text_objects(buf, record_size, count, type, offset, size, room, encoding)
//   -> (numpy object array of count str, first damaged record or -1, its FieldStatus)
// A DataFrame's column: each str of its own length, made at once at its smallest width as
// CPython requires, straight into the array. Making objects needs the GIL, so this loop keeps
// it. UTF-8 and damaged texts go through decode_one, as decode_texts decodes them.
PyObject* text_objects(PyObject*, PyObject* args) {
  TextColumn column;
  if (!take_text_column(args, column)) return nullptr;
  const records::Field& field = column.field;
  const Py_ssize_t record_size = column.record_size, count = column.count, width = column.width;
  const records::Encoding code = column.code;
  const bool single_byte = code != records::Encoding::utf8;
  const char16_t(&characters)[256] = single_byte_characters[single_byte ? static_cast<int>(code) : 1];
  char* const utf8 = static_cast<char*>(PyMem_RawMalloc(records::utf8_room(code, column.room) + 1));
  auto* const codes = static_cast<char32_t*>(PyMem_RawMalloc(static_cast<std::size_t>(width) * 4 + 4));
  PyObject** items = nullptr;
  PyObject* array = utf8 != nullptr && codes != nullptr ? new_object_array(count, items) : PyErr_NoMemory();
  OneCharacterTexts one_character;
  RecentTexts recent;
  Py_ssize_t damaged = -1;
  records::FieldStatus why = records::FieldStatus::ok;
  const auto* record = static_cast<const std::uint8_t*>(column.source.view.buf);
  for (Py_ssize_t i = 0; array != nullptr && i < count; ++i, record += record_size) {
    PyObject* item = nullptr;
    const records::FieldBytes text = records::read_bytes(field, record);
    if (!text.damaged && text.length == 1 && (single_byte || text.data[0] < 0x80)) {
      item = one_character.get(text.data[0], characters[text.data[0]]);
    } else if (!text.damaged && (single_byte || is_ascii(text))) {
      const std::uint64_t h = RecentTexts::hash(text.data, text.length);
      item = recent.find(h, text.data, text.length);
      if (item == nullptr) {
        item = single_byte_text(text.data, text.length, characters);
        if (item != nullptr) recent.keep(h, text.data, text.length, item);
      }
    } else {
      records::FieldStatus status;
      const Py_ssize_t n = decode_one(field, record, code, utf8, codes, width, status);
      if (damaged < 0 && status != records::FieldStatus::ok) {
        damaged = i;
        why = status;
      }
      item = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, codes, n);
    }
    if (item == nullptr) {
      Py_CLEAR(array);
      break;
    }
    set_object(items, i, item);
  }
  PyMem_RawFree(utf8);
  PyMem_RawFree(codes);
  if (array == nullptr) return nullptr;
  return Py_BuildValue("(Nni)", array, damaged, static_cast<int>(why));
}

// bytes_objects(buf, record_size, count, offset, size) -> numpy object array of count bytes
// A bytes[N] field as a DataFrame's column: the N bytes of each record as a bytes object.
PyObject* bytes_objects(PyObject*, PyObject* args) {
  PyObject* source_object;
  Py_ssize_t record_size, count, offset, size;
  if (!PyArg_ParseTuple(args, "Onnnn", &source_object, &record_size, &count, &offset, &size)) return nullptr;
  Buffer source;
  if (!source.get(source_object, PyBUF_SIMPLE)) return nullptr;
  if (record_size <= 0 || count < 0 || count > source.view.len / record_size || offset < 0 || size < 0 ||
      offset > record_size - size) {
    PyErr_SetString(PyExc_ValueError, "bytes_objects: the records do not fit the buffer");
    return nullptr;
  }
  PyObject** items = nullptr;
  PyObject* array = new_object_array(count, items);
  const char* field = static_cast<const char*>(source.view.buf) + offset;
  for (Py_ssize_t i = 0; array != nullptr && i < count; ++i, field += record_size) {
    PyObject* item = PyBytes_FromStringAndSize(field, size);
    if (item == nullptr) {
      Py_CLEAR(array);
      break;
    }
    set_object(items, i, item);
  }
  return array;
}

// text_lengths(buf, record_size, count, type, offset, size, room)
//   -> (bytes of count uint16 lengths, first record whose length byte is above its room or -1)
// For the encodings that Python's codecs decode: where each text's bytes end.
PyObject* text_lengths(PyObject*, PyObject* args) {
  PyObject *source_object, *type_name;
  Py_ssize_t record_size, count;
  unsigned long offset, size, room;
  if (!PyArg_ParseTuple(args, "OnnUkkk", &source_object, &record_size, &count, &type_name, &offset, &size,
                        &room))
    return nullptr;
  records::Field field;
  if (!field_of(type_name, offset, size, room, field)) return nullptr;
  Buffer source;
  if (!source.get(source_object, PyBUF_SIMPLE)) return nullptr;
  if (record_size <= 0 || count < 0 || count > source.view.len / record_size ||
      offset + size > static_cast<unsigned long>(record_size)) {
    PyErr_SetString(PyExc_ValueError, "text_lengths: the records do not fit the buffer");
    return nullptr;
  }
  PyObject* lengths = PyBytes_FromStringAndSize(nullptr, count * 2);
  if (lengths == nullptr) return nullptr;
  Py_ssize_t damaged = -1;
  const auto* record = static_cast<const std::uint8_t*>(source.view.buf);
  auto* out = reinterpret_cast<std::uint16_t*>(PyBytes_AS_STRING(lengths));
  for (Py_ssize_t i = 0; i < count; ++i, record += record_size) {
    const records::FieldBytes text = records::read_bytes(field, record);
    out[i] = static_cast<std::uint16_t>(text.length);
    if (damaged < 0 && text.damaged) damaged = i;
  }
  return Py_BuildValue("(Nn)", lengths, damaged);
}

// ---------------------------------------------------------------------------------------
// Fixed-width fields: numbers and bools, every such field of a block of records in one pass
// ---------------------------------------------------------------------------------------

// How one field's bytes become its column's item.
enum class FixedKind : int {
  copy = 0,    // the bytes as they stand (little-endian integers and IEEE floats), zero-padded
  real48 = 1,  // a Real48 to a double
  boolean = 2  // one byte to 0 or 1; damaged when it is neither
};

struct FixedColumn {
  FixedKind kind = FixedKind::copy;
  Py_ssize_t offset = 0, width = 0, itemsize = 0;
  unsigned char* out = nullptr;
  Py_ssize_t damaged = -1;  // the first damaged record
};

// Records first .. first + n of one column. Each column's loop is tight; the caller keeps the
// records it walks small enough to stay in cache for the next column.
void fill_fixed(FixedColumn& c, const unsigned char* records, Py_ssize_t record_size, Py_ssize_t first,
                Py_ssize_t n) {
  const unsigned char* p = records + first * record_size + c.offset;
  unsigned char* q = c.out + first * c.itemsize;
  switch (c.kind) {
    case FixedKind::real48:
      real48_array_to_double(p, static_cast<std::size_t>(n), static_cast<std::size_t>(record_size),
                             reinterpret_cast<double*>(q));
      return;
    case FixedKind::boolean:
      for (Py_ssize_t i = 0; i < n; ++i, p += record_size) {
        q[i] = *p != 0;
        if (*p > 1 && c.damaged < 0) c.damaged = first + i;
      }
      return;
    case FixedKind::copy:
      break;
  }
  // Widths known at compile time become single loads and stores.
  switch (c.width) {
    case 1:
      for (Py_ssize_t i = 0; i < n; ++i, p += record_size) q[i] = *p;
      return;
    case 2:
      for (Py_ssize_t i = 0; i < n; ++i, p += record_size) std::memcpy(q + 2 * i, p, 2);
      return;
    case 4:
      for (Py_ssize_t i = 0; i < n; ++i, p += record_size) std::memcpy(q + 4 * i, p, 4);
      return;
    case 8:
      for (Py_ssize_t i = 0; i < n; ++i, p += record_size) std::memcpy(q + 8 * i, p, 8);
      return;
    default:
      for (Py_ssize_t i = 0; i < n; ++i, p += record_size, q += c.itemsize) {
        std::memcpy(q, p, static_cast<std::size_t>(c.width));
        std::memset(q + c.width, 0, static_cast<std::size_t>(c.itemsize - c.width));
      }
  }
}

// A plan's entry (kind, offset, width, out): checked against the record and the records'
// count, its output buffer held in out_view.
bool take_fixed_column(PyObject* entry, Py_ssize_t record_size, Py_ssize_t count, Buffer& out_view,
                       FixedColumn& c) {
  int kind;
  PyObject* out;
  if (!PyArg_ParseTuple(entry, "innO", &kind, &c.offset, &c.width, &out)) return false;
  if (kind < 0 || kind > 2 || c.offset < 0 || c.width <= 0 || c.width > record_size ||
      c.offset > record_size - c.width) {
    PyErr_SetString(PyExc_ValueError, "fixed_columns: a field does not fit the record");
    return false;
  }
  c.kind = static_cast<FixedKind>(kind);
  if (!out_view.get(out, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS | PyBUF_FORMAT)) return false;
  c.itemsize = out_view.view.itemsize;
  c.out = static_cast<unsigned char*>(out_view.view.buf);
  const bool fits = c.kind == FixedKind::real48    ? c.width == 6 && c.itemsize == 8
                    : c.kind == FixedKind::boolean ? c.width == 1 && c.itemsize == 1
                                                   : c.width <= c.itemsize;
  if (!fits || out_view.view.len != count * c.itemsize) {
    PyErr_SetString(PyExc_ValueError, "fixed_columns: an output array is not the column of its field");
    return false;
  }
  return true;
}

// fixed_columns(buf, record_size, count, plan) -> (first damaged record or -1, for each entry)
// plan: (kind, offset, width, out) a field, out a contiguous writable array of count items
// (FixedKind). The records go through in blocks that stay in cache while every column takes
// its field, without the GIL; strided copies one column at a time would read all the records
// from memory once a column.
PyObject* fixed_columns(PyObject*, PyObject* args) {
  PyObject *source_object, *plan;
  Py_ssize_t record_size, count;
  if (!PyArg_ParseTuple(args, "OnnO!", &source_object, &record_size, &count, &PyTuple_Type, &plan)) return nullptr;
  Buffer source;
  if (!source.get(source_object, PyBUF_SIMPLE)) return nullptr;
  if (record_size <= 0 || count < 0 || count > source.view.len / record_size) {
    PyErr_SetString(PyExc_ValueError, "fixed_columns: the records do not fit the buffer");
    return nullptr;
  }
  const Py_ssize_t fields = PyTuple_GET_SIZE(plan);
  std::vector<FixedColumn> columns(static_cast<std::size_t>(fields));
  std::unique_ptr<Buffer[]> outs(new Buffer[static_cast<std::size_t>(fields)]);
  for (Py_ssize_t f = 0; f < fields; ++f)
    if (!take_fixed_column(PyTuple_GET_ITEM(plan, f), record_size, count, outs[f], columns[f])) return nullptr;
  const auto* records = static_cast<const unsigned char*>(source.view.buf);
  // About 128 KiB of records a block: they stay in the core's cache from one column to the next.
  const Py_ssize_t per_block = record_size >= 128 * 1024 ? 1 : 128 * 1024 / record_size;
  Py_BEGIN_ALLOW_THREADS;
  for (Py_ssize_t first = 0; first < count; first += per_block) {
    const Py_ssize_t n = count - first < per_block ? count - first : per_block;
    for (FixedColumn& c : columns) fill_fixed(c, records, record_size, first, n);
  }
  Py_END_ALLOW_THREADS;
  PyObject* damaged = PyTuple_New(fields);
  for (Py_ssize_t f = 0; damaged != nullptr && f < fields; ++f) {
    PyObject* record = PyLong_FromSsize_t(columns[f].damaged);
    if (record == nullptr) {
      Py_CLEAR(damaged);
      break;
    }
    PyTuple_SET_ITEM(damaged, f, record);
  }
  return damaged;
}

#endif  // R48_HAVE_RECORDS

// Fast-call entries with keywords go through a void cast, as CPython's own modules do.
#define R48_FASTCALL(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

PyMethodDef methods[] = {
    {"to_float64", R48_FASTCALL(to_float64), METH_FASTCALL | METH_KEYWORDS,
     "to_float64(buf, stride=None, offset=0, count=None)\n--\n\n"
     "Real48 records to a float64 numpy array, exactly (every Real48 is a double; a zero record gives\n"
     "+0.0 or -0.0 by its sign bit).\n\n"
     "buf is any buffer: bytes, bytearray, mmap, memoryview, a numpy array. In a contiguous buffer the\n"
     "records start at byte offset, stride bytes apart (default 6: packed); count (default: as many\n"
     "as fit whole) records are read. A 1-D array of 6-byte items (one field of a structured array\n"
     "or memmap, a 'V6' array) is read item by item at its own stride, in place; slice it rather\n"
     "than giving stride or offset. The GIL is released while the records are converted."},
    {"from_float64", R48_FASTCALL(from_float64), METH_FASTCALL | METH_KEYWORDS,
     "from_float64(values, out=None, stride=6, offset=0)\n--\n\n"
     "float64 values (anything numpy makes a float64 array of) to Real48 records, each rounded to\n"
     "the nearest Real48 (an exact half away from zero; below 2^-128, -0.0 included, six zero bytes).\n\n"
     "Without out, returns bytes of len(values) records of stride bytes, the number at offset and\n"
     "zero bytes around it. With out, a writable buffer, writes into it as to_float64 reads (a\n"
     "contiguous buffer at offset and stride, or a 1-D array of 6-byte items in place) and returns\n"
     "out. A value with no Real48 (NaN, an infinity, above about 1.7e38) raises Real48Error whose\n"
     "index is its position; the records before it are written."},
    {"parse", R48_FASTCALL(parse), METH_FASTCALL | METH_KEYWORDS,
     "parse(text, mode='legacy')\n--\n\n"
     "The whole text (str or bytes) as one Real48 number: its six bytes. mode 'legacy' is the\n"
     "format's own conversion (the syntax of real48(5), such as 1.5, -.5, 5., 1e$A, a point alone),\n"
     "'double' reads the text as the nearest IEEE double first, then rounds that to Real48, as\n"
     "real48pack --parse does. A text that is not one number raises Real48Error (index None)."},
    {"format", R48_FASTCALL(format), METH_FASTCALL | METH_KEYWORDS,
     "format(record, width=17, decimals=-1)\n--\n\n"
     "The text of a 6-byte record: decimals < 0 is scientific with width - 6 significant digits (2\n"
     "to 11; width 17 gives ' 1.2345600000E+02'), 0 to 11 fixed with that many decimals ('123.5')."},
    {"exact_decimal", exact_decimal, METH_O,
     "exact_decimal(record)\n--\n\n"
     "The exact decimal value of a 6-byte record, with no exponent: "
     "'0.1000000000000227373675443232059478759765625'."},
#if R48_HAVE_RECORDS
    {"parse_layout", R48_FASTCALL(parse_layout), METH_FASTCALL | METH_KEYWORDS,
     "parse_layout(text, record_size=0)\n--\n\n"
     "A layout parsed by the data tools' parser: (record_size, ((name, type, offset, size, room), ...)).\n"
     "Raises LayoutError naming the field and the fault. real48.Layout is the way to use it."},
    {"text_objects", text_objects, METH_VARARGS,
     "text_objects(buf, record_size, count, type, offset, size, room, encoding)\n--\n\n"
     "Inside the package: a text field of count records as a numpy array of str (read_frame uses it)."},
    {"decode_texts", decode_texts, METH_VARARGS,
     "decode_texts(buf, record_size, count, type, offset, size, room, encoding)\n--\n\n"
     "Inside the package: a text field of count records as UCS-4 (read_records uses it)."},
    {"fixed_columns", fixed_columns, METH_VARARGS,
     "fixed_columns(buf, record_size, count, plan)\n--\n\n"
     "Inside the package: the numbers and bools of count records, every field of plan into its own\n"
     "array in one pass (read_records and read_frame use it)."},
    {"bytes_objects", bytes_objects, METH_VARARGS,
     "bytes_objects(buf, record_size, count, offset, size)\n--\n\n"
     "Inside the package: a bytes[N] field of count records as a numpy array of bytes (read_frame uses it)."},
    {"text_lengths", text_lengths, METH_VARARGS,
     "text_lengths(buf, record_size, count, type, offset, size, room)\n--\n\n"
     "Inside the package: the byte lengths of a text field (read_records uses it)."},
#endif
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT,
                      "real48._core",
                      "Real48 numbers and records: the library's C++ compiled in.",
                      -1,
                      methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__core() {
  PyObject* numpy = PyImport_ImportModule("numpy");
  if (numpy == nullptr) return nullptr;
  numpy_empty = PyObject_GetAttrString(numpy, "empty");
  numpy_ascontiguousarray = PyObject_GetAttrString(numpy, "ascontiguousarray");
  PyObject* dtype = PyObject_GetAttrString(numpy, "dtype");
  Py_DECREF(numpy);
  if (numpy_empty == nullptr || numpy_ascontiguousarray == nullptr || dtype == nullptr) {
    Py_XDECREF(dtype);
    return nullptr;
  }
  float64_dtype = PyObject_CallFunction(dtype, "s", "<f8");
  object_dtype = PyObject_CallFunction(dtype, "s", "O");
  Py_DECREF(dtype);
  if (float64_dtype == nullptr || object_dtype == nullptr) return nullptr;
  real48_error = PyErr_NewExceptionWithDoc(
      "real48.Real48Error",
      "A value with no Real48, or a text that is not one: a ValueError whose index attribute is the "
      "value's position (None for a text).",
      PyExc_ValueError, nullptr);
  if (real48_error == nullptr) return nullptr;
  PyObject* m = PyModule_Create(&module);
  if (m == nullptr) return nullptr;
  Py_INCREF(real48_error);
  if (PyModule_AddObject(m, "Real48Error", real48_error) != 0) {
    Py_DECREF(real48_error);
    Py_DECREF(m);
    return nullptr;
  }
#if R48_HAVE_RECORDS
  fill_single_byte_characters();
  layout_error = PyErr_NewExceptionWithDoc(
      "real48.LayoutError",
      "A layout text the record layout syntax refuses: a ValueError whose message names the field and "
      "the fault, with the field and the line (0 for none) as attributes.",
      PyExc_ValueError, nullptr);
  if (layout_error == nullptr || PyModule_AddObject(m, "LayoutError", layout_error) != 0) {
    Py_DECREF(m);
    return nullptr;
  }
  // What a damaged field's status says, by FieldStatus number: the tools' own words.
  PyObject* statuses = PyTuple_New(4);
  if (statuses == nullptr) return nullptr;
  for (int i = 0; i < 4; ++i) {
    const std::string_view text = records::status_text(static_cast<records::FieldStatus>(i));
    PyTuple_SET_ITEM(statuses, i,
                     PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  }
  if (PyModule_AddObject(m, "field_status_texts", statuses) != 0) return nullptr;
#endif
  return m;
}
