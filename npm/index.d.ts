// SPDX-License-Identifier: MIT
// Types of the real48 package (index.js).

/** Bytes as the functions take them: a Uint8Array, any other typed array or DataView (its
 * bytes), or an ArrayBuffer. */
export type Bytes = ArrayBuffer | ArrayBufferView;

/** What load() can make the module from; nothing is real48.wasm beside index.js. */
export type WasmSource = Bytes | WebAssembly.Module | URL | string | Response;

/** A layout the records library refused; the message names the field and the fault. */
export class LayoutError extends Error {
  name: 'LayoutError';
}

/** A shown field of a layout. */
export interface LayoutField {
  name: string;
  /** The type word: "real48", "int16", "string", "bytes" ... */
  type: string;
  offset: number;
  size: number;
  /** N of string[N], chars[N], bytes[N]; the size for the other types. */
  room: number;
}

export interface Layout {
  recordSize: number;
  fields: LayoutField[];
}

/** A field's value: number (integers to 32 bits, real48, float32, float64), bigint (int64,
 * uint64), boolean (bool), string (char, string, chars, bytes, float80). */
export type FieldValue = number | bigint | boolean | string;

export interface Damage {
  record: number;
  field: string;
  message: string;
}

export interface ReadOptions {
  /** "CP437" (the default), "ISO-8859-1" or "UTF-8", and their other names. */
  encoding?: string;
  /** The record size, when larger than the layout's end. */
  recordSize?: number;
  /** Called for each damaged field instead of throwing; the record keeps what can be shown. */
  onDamage?: (damage: Damage) => void;
  /** Every value as the field's text, as real48dump shows it. */
  texts?: boolean;
}

export interface Real48 {
  /** The Real48 at `offset` of each `stride`-byte record, as exact doubles. A RangeError
   * for a short last record or a field that does not fit in the record. */
  toFloat64(records: Bytes, stride?: number, offset?: number): Float64Array;
  /** Each value as the nearest Real48, 6 bytes each, one after another. A RangeError names
   * the index of the first value that has none (NaN, an infinity, too large). */
  fromFloat64(values: ArrayLike<number>): Uint8Array;
  /** The whole text as one number; a SyntaxError when it is not one, a RangeError when it is
   * out of range. */
  parse(text: string): Uint8Array;
  /** The text of a 6-byte record: decimals < 0, scientific in `width` columns
   * (" 1.2345600000E+02" for the default 17); 0 to 11, fixed with that many decimals. */
  format(record: Bytes, width?: number, decimals?: number): string;
  /** The exact decimal value, with no exponent and no trailing zero. */
  exactDecimal(record: Bytes): string;
  /** Whole records of a layout in the tools' syntax, one object a record keyed by the shown
   * fields' names. A LayoutError for a bad layout; an Error naming the record and the field
   * for a damaged field, unless onDamage is given. */
  readRecords(records: Bytes, layout: string, options?: ReadOptions): Record<string, FieldValue>[];
  /** The layout checked and described. */
  layout(layout: string, options?: { encoding?: string; recordSize?: number }): Layout;
}

/** Loads and instantiates the module. */
export function load(source?: WasmSource): Promise<Real48>;

/** The shortest text that reads back as the same double, as real48dump --format=double
 * writes it: "123.45600000000559", "10000", "1e+05", "-0", "1.7014118346031449e+38". */
export function doubleText(value: number): string;

/** Bytes as two upper-case hexadecimal digits each, a blank between them: "87 FE D4 78 E9 76". */
export function hexBytes(bytes: Uint8Array): string;
