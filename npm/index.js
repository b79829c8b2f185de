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
const textEncoder = new TextEncoder();

// Six bytes shown as the tools show them: "87 FE D4 78 E9 76".
function hexBytes(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; ++i) {
    if (i > 0) text += ' ';
    text += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16).toUpperCase();
  }
  return text;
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
    const length = this.#exports.r48_format(w, d);
    return textDecoder.decode(this.#outBytes.subarray(0, length));
  }

  // The exact decimal value: "0.1000000000000227373675443232059478759765625".
  exactDecimal(record) {
    const bytes = record6(record);
    this.#views();
    this.#inBytes.set(bytes);
    const length = this.#exports.r48_exact_decimal();
    return textDecoder.decode(this.#outBytes.subarray(0, length));
  }
}

// Loads the module: from real48.wasm beside this file when nothing is given, or from the
// module's bytes, a compiled WebAssembly.Module, a URL or a fetch Response.
export async function load(source) {
  const module = await wasmModule(source);
  const instance = await WebAssembly.instantiate(module, {});
  return new Real48(instance);
}

export { hexBytes };
