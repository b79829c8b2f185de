// SPDX-License-Identifier: MIT
// Real48, the 6-byte binary floating-point format of legacy data files, in JavaScript: the
// project's C++ library compiled to WebAssembly (real48.wasm beside this module), loaded by
// this small loader in node and in browsers alike.

const wasmName = 'real48.wasm';

const statusNotANumber = 1;
const statusOutOfRange = 2;

// The module's bytes, or something it can be made from: an ArrayBuffer, a typed array, a
// WebAssembly.Module, a URL or a Response. Nothing: the file beside this module.
async function wasmModule(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  if (typeof Response !== 'undefined' && source instanceof Response) {
    return WebAssembly.compile(await source.arrayBuffer());
  }
  const url = source === undefined ? new URL(wasmName, import.meta.url) : new URL(String(source), import.meta.url);
  if (url.protocol === 'file:') {
    // node reads files; its fetch does not take file: URLs.
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

function bytesOf(data, what) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError(`${what} must be a Uint8Array, another typed array, a DataView or an ArrayBuffer`);
}

function wholeNumber(value, what, least) {
  if (!Number.isSafeInteger(value) || value < least) {
    throw new RangeError(`${what} must be a whole number of at least ${least}, not ${String(value)}`);
  }
  return value;
}

function record6(record) {
  const bytes = bytesOf(record, 'a record');
  if (bytes.length !== 6) throw new RangeError(`a record is 6 bytes, not ${bytes.length}`);
  return bytes;
}

function formParameter(value, what) {
  if (!Number.isInteger(value)) throw new TypeError(`${what} must be an integer, not ${String(value)}`);
  // Held where the library holds it: anything beyond int16 means the same as its end.
  return Math.max(-32768, Math.min(32767, value));
}

const textDecoder = new TextDecoder();

// The numbers' texts are ASCII and short: made from their bytes through a plain array,
// about twice as fast as through a TextDecoder or a typed array.
function asciiText(bytes, length) {
  const codes = new Array(length);
  for (let i = 0; i < length; ++i) codes[i] = bytes[i];
  return String.fromCharCode.apply(null, codes);
}
const textEncoder = new TextEncoder();

// The shortest text that reads back as the same double, as the tools write a double
// (real48dump --format=double): of the plain and the exponent form, the shorter, and the
// plain one on a tie (10000, not 1e+04; but 1e+05). JavaScript's own shortest digits are the
// digits (of several digit strings of the shortest length, the one nearest the value),
// except in a whole number written plain, whose digits are all exact.
export function doubleText(value) {
  if (value === 0) return Object.is(value, -0) ? '-0' : '0';
  if (!Number.isFinite(value)) return Number.isNaN(value) ? 'nan' : value < 0 ? '-inf' : 'inf';
  const sign = value < 0 ? '-' : '';
  const [mantissa, exponentText] = Math.abs(value).toExponential().split('e');
  const digits = mantissa.replace('.', '');
  const exponent = Number(exponentText);
  const magnitude = Math.abs(exponent);
  const scientific = digits[0] + (digits.length > 1 ? `.${digits.slice(1)}` : '') + 'e' +
    (exponent < 0 ? '-' : '+') + (magnitude < 10 ? '0' : '') + magnitude;
  let plain;
  if (exponent < 0) {
    plain = `0.${'0'.repeat(-exponent - 1)}${digits}`;
  } else if (digits.length <= exponent + 1) {
    // A whole number: its every digit (4573465772403195904, not the shortest digits padded
    // with zeros); of the same length as those.
    plain = BigInt(Math.abs(value)).toString();
  } else {
    plain = `${digits.slice(0, exponent + 1)}.${digits.slice(exponent + 1)}`;
  }
  return sign + (plain.length <= scientific.length ? plain : scientific);
}

// Six bytes shown as the tools show them: "87 FE D4 78 E9 76".
function hexBytes(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; ++i) {
    if (i > 0) text += ' ';
    text += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16).toUpperCase();
  }
  return text;
}

// A layout the records library refused: the message names the field and the fault, as the
// tools name it (field "qty": unknown type "int12").
export class LayoutError extends Error {
  constructor(message) {
    super(message);
    this.name = 'LayoutError';
  }
}

// A field's text as the library writes it, made the JavaScript value of its type.
const integerTypes = new Set(['int8', 'int16', 'int32', 'uint8', 'uint16', 'uint32']);

function fieldValue(type, text, status) {
  if (integerTypes.has(type)) return Number(text);
  switch (type) {
    case 'int64':
    case 'uint64':
      return BigInt(text);
    case 'bool':
      // A damaged flag shows its byte, as the dump does.
      return status === 0 ? text === 'true' : Number(text);
    default:
      // char, string, chars: the text; bytes: "81 00 7F"; float80: its shortest text, which
      // a double could not always hold.
      return text;
  }
}

class Real48 {
  #exports;
  #in;
  #out;
  #size;
  #buffer = null;
  #inBytes;
  #outBytes;
  #inDoubles;
  #outDoubles;

  constructor(instance) {
    this.#exports = instance.exports;
    this.#exports._initialize?.();
    this.#in = this.#exports.r48_in();
    this.#out = this.#exports.r48_out();
    this.#size = this.#exports.r48_exchange_size();
  }

  // Views of the exchange area, made again whenever the memory has grown (its old buffer is
  // then detached).
  #views() {
    const buffer = this.#exports.memory.buffer;
    if (buffer !== this.#buffer) {
      this.#buffer = buffer;
      this.#inBytes = new Uint8Array(buffer, this.#in, this.#size);
      this.#outBytes = new Uint8Array(buffer, this.#out, this.#size);
      this.#inDoubles = new Float64Array(buffer, this.#in, this.#size / 8);
      this.#outDoubles = new Float64Array(buffer, this.#out, this.#size / 8);
    }
  }

  // The Real48 field at `offset` of each `stride`-byte record, as doubles (exact: every
  // Real48 is a double). A zero pattern gives 0 or -0 by its sign bit.
  toFloat64(records, stride = 6, offset = 0) {
    const bytes = bytesOf(records, 'records');
    wholeNumber(stride, 'the record size', 6);
    wholeNumber(offset, 'the field offset', 0);
    if (offset + 6 > stride) {
      throw new RangeError(`a field at offset ${offset} does not fit in a record of ${stride} bytes`);
    }
    const count = Math.floor(bytes.length / stride);
    if (count * stride !== bytes.length) {
      throw new RangeError(
        `short last record at offset ${count * stride}: ${bytes.length - count * stride} of ${stride} bytes`);
    }
    const values = new Float64Array(count);
    this.#views();
    // As many records as the exchange area takes each way: the last of a chunk needs only
    // its field's 6 bytes.
    const chunk = Math.min(this.#size / 8, Math.floor((this.#size - 6) / stride) + 1);
    for (let first = 0; first < count; first += chunk) {
      const n = Math.min(chunk, count - first);
      const start = first * stride + offset;
      this.#inBytes.set(bytes.subarray(start, start + (n - 1) * stride + 6));
      this.#exports.r48_to_double(n, stride);
      values.set(this.#outDoubles.subarray(0, n), first);
    }
    return values;
  }

  // Each number as the nearest Real48 (an exact half away from zero; below the smallest
  // Real48, zero), the records one after another. NaN, the infinities and magnitudes above
  // the largest Real48 have none: a RangeError names the first such value's index.
  fromFloat64(values) {
    const count = values.length;
    if (!Number.isSafeInteger(count)) throw new TypeError('values must be an array or a typed array of numbers');
    const records = new Uint8Array(count * 6);
    this.#views();
    const chunk = this.#size / 8;
    for (let first = 0; first < count; first += chunk) {
      const n = Math.min(chunk, count - first);
      const part = ArrayBuffer.isView(values) ? values.subarray(first, first + n) : values.slice(first, first + n);
      this.#inDoubles.set(part);
      const written = this.#exports.r48_from_double(n);
      if (written < n) {
        const bad = this.#inDoubles[written];
        const why = Number.isNaN(bad) ? 'not a number' : 'out of range';
        throw new RangeError(`value ${first + written} (${bad}) has no Real48: ${why}`);
      }
      records.set(this.#outBytes.subarray(0, n * 6), first * 6);
    }
    return records;
  }

  // The whole text as one number, as the tools read it ("123.456", "-1.5E+03", ".5"); a
  // SyntaxError when it is not one, a RangeError when it is out of range.
  parse(text) {
    if (typeof text !== 'string') throw new TypeError(`the text must be a string, not ${typeof text}`);
    this.#views();
    const { read, written } = textEncoder.encodeInto(text, this.#inBytes);
    if (read < text.length) throw new SyntaxError(`${JSON.stringify(text.slice(0, 40))}...: not a number (too long)`);
    const status = this.#exports.r48_parse(written);
    if (status === statusNotANumber) throw new SyntaxError(`${JSON.stringify(text)}: not a number`);
    if (status === statusOutOfRange) throw new RangeError(`${JSON.stringify(text)}: out of range`);
    return this.#outBytes.slice(0, 6);
  }

  // The text of a record in a field width and a count of decimals: decimals < 0 (the
  // default) is scientific with width - 6 significant digits, " 1.2345600000E+02" for the
  // default width 17; 0 to 11 is fixed with that many decimals, "123.5" for (record, 0, 1).
  format(record, width = 17, decimals = -1) {
    const bytes = record6(record);
    const w = formParameter(width, 'the width');
    const d = formParameter(decimals, 'the decimals');
    this.#views();
    this.#inBytes.set(bytes);
    return asciiText(this.#outBytes, this.#exports.r48_format(w, d));
  }

  // Whole records: the fields of a layout in the tools' syntax ("name:string[20], qty:int16,
  // price:real48"), each record an object keyed by the shown fields' names. Integers are
  // numbers (int64 and uint64: BigInt), real48, float32 and float64 numbers (exact), float80
  // its shortest text, bool true or false, char, string and chars text decoded from
  // `encoding` (CP437, ISO-8859-1 or UTF-8), bytes "81 00 7F". The record size is the
  // layout's end, or `recordSize` when given. A bad layout is a LayoutError; a field that
  // cannot be what its type says (a counted string longer than its room, a bool other than 0
  // or 1, a byte with no character) is an Error naming the record and the field, unless
  // `onDamage({record, field, message})` is given: it is then called, and the record keeps
  // what can be shown.
  //
  // With `texts: true` every value is instead the field's text as real48dump shows it
  // (integers in decimal, floats their shortest text, "true"/"false", bytes in hex).
  readRecords(records, layout, { encoding = 'CP437', recordSize = 0, onDamage, texts = false } = {}) {
    const bytes = bytesOf(records, 'records');
    const plan = this.#plan(layout, { encoding, recordSize });
    const size = plan.recordSize;
    const count = Math.floor(bytes.length / size);
    if (count * size !== bytes.length) {
      throw new RangeError(`short last record at offset ${count * size}: ${bytes.length - count * size} of ${size} bytes`);
    }
    const x = this.#exports;
    const fields = plan.fields;
    const special = fields.some((f) => f.name === '__proto__');
    const result = new Array(count);
    const perChunk = Math.max(1, Math.floor(x.r48_layout_in_size() / size));
    for (let first = 0; first < count;) {
      const n = Math.min(perChunk, count - first);
      new Uint8Array(x.memory.buffer, x.r48_layout_in(), n * size).set(bytes.subarray(first * size, (first + n) * size));
      // Numbers come as their values' bytes; in texts, Real48 values only (their shortest
      // text is doubleText's).
      const done = x.r48_layout_texts(n, plan.encoding, texts ? 1 : 7);
      const out = new Uint8Array(x.memory.buffer, x.r48_layout_out(), x.r48_layout_texts_length());
      const raw = new DataView(out.buffer, out.byteOffset, out.byteLength);
      let p = 0;
      for (let i = first; i < first + done; ++i) {
        const row = {};
        for (const field of fields) {
          const status = out[p];
          const length = (out[p + 1] | (out[p + 2] << 8) | (out[p + 3] << 16) | (out[p + 4] << 24)) >>> 0;
          const start = p + 5;
          p = start + length;
          let value;
          if (field.type === 'real48') {
            const double = raw.getFloat64(start, true);
            value = texts ? doubleText(double) : double;
          } else if (!texts && field.type === 'float32') {
            value = raw.getFloat32(start, true);
          } else if (!texts && field.type === 'float64') {
            value = raw.getFloat64(start, true);
          } else {
            const text = textDecoder.decode(out.subarray(start, p));
            value = texts ? text : fieldValue(field.type, text, status);
          }
          if (special && field.name === '__proto__') {
            Object.defineProperty(row, field.name, { value, enumerable: true, writable: true, configurable: true });
          } else {
            row[field.name] = value;
          }
          if (status !== 0) {
            const message = plan.statusText(status);
            if (!onDamage) throw new Error(`record ${i}, field ${field.name}: ${message}`);
            onDamage({ record: i, field: field.name, message });
          }
        }
        result[i] = row;
      }
      first += done;
    }
    return result;
  }

  // A layout checked and described: its record size and its shown fields ({name, type,
  // offset, size, room}), as readRecords reads it. A LayoutError for a bad one.
  layout(text, { encoding = 'CP437', recordSize = 0 } = {}) {
    const { recordSize: size, fields } = this.#plan(text, { encoding, recordSize });
    return { recordSize: size, fields };
  }

  // The layout parsed into the module (the current one there), with what reading needs.
  #plan(text, { encoding = 'CP437', recordSize = 0 } = {}) {
    const x = this.#exports;
    if (typeof x.r48_layout_parse !== 'function') throw new Error('this build of real48.wasm has no record layouts');
    if (typeof text !== 'string') throw new TypeError(`the layout must be a string, not ${typeof text}`);
    if (!Number.isSafeInteger(recordSize) || recordSize < 0) {
      throw new RangeError(`the record size must be a whole number, not ${String(recordSize)}`);
    }
    const code = this.#encodingCode(encoding);
    const source = textEncoder.encode(text);
    const area = x.r48_layout_text_area(source.length);
    if (area === 0) throw new RangeError('the layout is too long');
    new Uint8Array(x.memory.buffer, area, source.length).set(source);
    // Past 32 bits a record size is refused as any size beyond the library's limit is.
    const status = x.r48_layout_parse(source.length, Math.min(recordSize, 0xffffffff));
    if (status !== 0) {
      const message = textDecoder.decode(new Uint8Array(x.memory.buffer, x.r48_layout_out(), x.r48_layout_message_length()));
      if (status === 1) throw new LayoutError(message);
      throw new RangeError(message);
    }
    const described = textDecoder.decode(new Uint8Array(x.memory.buffer, x.r48_layout_out(), x.r48_layout_fields()));
    const fields = described.split('\n').filter((line) => line !== '').map((line) => {
      const [name, type, offset, size, room] = line.split('\t');
      return { name, type, offset: Number(offset), size: Number(size), room: Number(room) };
    });
    const statusTexts = this.#statusTexts();
    return { recordSize: x.r48_layout_record_size(), fields, encoding: code, statusText: (s) => statusTexts[s] };
  }

  #encodingCode(name) {
    const x = this.#exports;
    if (typeof name !== 'string') throw new TypeError(`the encoding must be a name, not ${typeof name}`);
    const source = textEncoder.encode(name);
    const area = x.r48_layout_text_area(source.length);
    new Uint8Array(x.memory.buffer, area, source.length).set(source);
    const code = x.r48_layout_encoding(source.length);
    if (code < 0) throw new RangeError(`unknown encoding '${name}': CP437, ISO-8859-1 or UTF-8`);
    return code;
  }

  #statusTextCache = null;

  #statusTexts() {
    if (!this.#statusTextCache) {
      const x = this.#exports;
      this.#statusTextCache = [];
      for (let s = 0; s <= 4; ++s) { // ok to no_room
        const length = x.r48_layout_status_text(s);
        this.#statusTextCache.push(textDecoder.decode(new Uint8Array(x.memory.buffer, x.r48_layout_out(), length)));
      }
    }
    return this.#statusTextCache;
  }

  // The exact decimal value: "0.1000000000000227373675443232059478759765625".
  exactDecimal(record) {
    const bytes = record6(record);
    this.#views();
    this.#inBytes.set(bytes);
    return asciiText(this.#outBytes, this.#exports.r48_exact_decimal());
  }
}

// Loads the module: from real48.wasm beside this file when nothing is given, or from the
// module's bytes, a compiled WebAssembly.Module, a URL or a fetch Response.
export async function load(source) {
  const module = await wasmModule(source);
  // What the module may ask of its host: to be told that its memory grew (the views are
  // made again when the buffer changes anyway), and to stop, which only an allocation that
  // failed asks.
  const imports = {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new Error(`real48.wasm stopped (status ${code}): out of memory`);
      },
    },
  };
  const instance = await WebAssembly.instantiate(module, imports);
  return new Real48(instance);
}

export { hexBytes };
