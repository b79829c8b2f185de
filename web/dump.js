// SPDX-License-Identifier: MIT
// The page's dump: the options as real48dump takes them, and its lines (CSV, JSON Lines) for
// one file, byte for byte as real48dump writes them. No DOM here: the page draws the table.

import { doubleText, hexBytes } from './real48.js';

export const maxFields = 16;
const maxSpan = 65536; // the fields' bytes, lowest to highest, fit in this many
const countLimit = 2n ** 63n - 1n;

// A count as the tools take it: decimal digits, or 0x and hexadecimal digits, then K, M, G
// (1024, 1024^2, 1024^3) or KB, MB, GB (1000, 1000^2, 1000^3); at most 2^63 - 1. null when
// the text is not one. Counts past 2^53 cannot be a size of anything a page holds, but they
// are still counts: they come back as they are, as a BigInt.
export function parseCount(text) {
  const match = /^(0[xX][0-9a-fA-F]+|[0-9]+)(KB|MB|GB|K|M|G)?$/.exec(text);
  if (!match) return null;
  const factors = { KB: 1000n, MB: 1000n ** 2n, GB: 1000n ** 3n, K: 1024n, M: 1024n ** 2n, G: 1024n ** 3n };
  const value = BigInt(match[1]) * (match[2] ? factors[match[2]] : 1n);
  return value > countLimit ? null : value;
}

export class OptionError extends Error {
  constructor(message) {
    super(message);
    this.name = 'OptionError';
  }
}

// A value as real48dump quotes it: bytes below 32 or above 126 as \xHH, at most 100 shown.
function printable(text) {
  let shown = '';
  let count = 0;
  for (const byte of new TextEncoder().encode(text)) {
    if (count === 100) return `${shown}...`;
    shown += byte < 32 || byte > 126 ? `\\x${byte.toString(16).toUpperCase().padStart(2, '0')}` : String.fromCharCode(byte);
    ++count;
  }
  return shown;
}

function badValue(name, value, choices = '') {
  return new OptionError(`bad value '${printable(value)}' for --${name}${choices}`);
}

// The view's options from the page's parameters (the names of real48dump's long options):
// record-size, field-offset (a comma list, or given more than once), format. Each missing
// one takes the tool's default. An OptionError says what is wrong, as the tool says it.
export function dumpOptions(params) {
  const sizeText = params.get('record-size');
  let recordSize = 6n;
  if (sizeText !== null) {
    const size = parseCount(sizeText);
    if (size === null || size === 0n) throw badValue('record-size', sizeText);
    recordSize = size;
  }
  const fields = [];
  const offsets = params.getAll('field-offset');
  if (params.get('layout') !== null && offsets.length > 0) {
    throw new OptionError("a layout names its fields: '--field-offset' goes without '--layout'");
  }
  for (const list of offsets) {
    for (const item of list.split(',')) {
      const k = parseCount(item);
      if (k === null || fields.length === maxFields) throw badValue('field-offset', list);
      fields.push(k);
    }
  }
  if (fields.length === 0) fields.push(0n);
  for (const k of params.get('layout') === null ? fields : []) {
    if (k > recordSize || recordSize - k < 6n) {
      throw new OptionError('the 6-byte field must lie inside the record: --field-offset + 6 must not exceed --record-size');
    }
  }
  const low = fields.reduce((a, b) => (b < a ? b : a));
  const high = fields.reduce((a, b) => (b > a ? b : a));
  if (high - low + 6n > BigInt(maxSpan)) throw new OptionError(`fields too far apart for '--field-offset'`);
  const format = params.get('format') ?? 'legacy';
  if (!['legacy', 'double', 'exact'].includes(format)) throw badValue('format', format, ': one of legacy, double, exact');
  const layout = params.get('layout');
  const encoding = params.get('encoding') ?? 'CP437';
  // Sizes past what an ArrayBuffer can hold: no file here has a whole record of them.
  if (recordSize > BigInt(Number.MAX_SAFE_INTEGER)) throw badValue('record-size', sizeText);
  return {
    recordSize: sizeText === null ? null : Number(recordSize),
    fields: fields.map(Number),
    format,
    layout,
    encoding,
  };
}

// A Real48 in real48dump's --format.
function realText(real48, record, format) {
  switch (format) {
    case 'double':
      return doubleText(real48.toFloat64(record)[0]);
    case 'exact':
      return real48.exactDecimal(record);
    default:
      // The 17-column form without its leading blank.
      return real48.format(record).replace(/^ /, '');
  }
}

// One file's records under the options: the rows of the table and the lines to save.
export class Dump {
  constructor(real48, bytes, options) {
    this.real48 = real48;
    this.bytes = bytes;
    this.options = { ...options, recordSize: options.recordSize ?? 6 };
    const { recordSize } = this.options;
    this.count = Math.floor(bytes.length / recordSize);
    const rest = bytes.length - this.count * recordSize;
    // As real48dump: the records before a short last one are shown, and the fault named.
    this.fault = rest === 0 ? null : `short last record at offset ${this.count * recordSize}: ${rest} of ${recordSize} bytes`;
  }

  // The table's columns.
  columns() {
    const n = this.options.fields.length;
    const names = (word) => Array.from({ length: n }, (_, k) => (n === 1 ? word : `${word}${k + 1}`));
    return ['record', 'offset', ...names('bytes'), ...names('value')];
  }

  // The table's cells for records first .. end - 1, and no damage: every pattern is a number.
  rows(first, end) {
    const rows = [];
    for (let i = first; i < end; ++i) {
      const { offset, bytes, values } = this.row(i);
      rows.push([String(i), String(offset), ...bytes, ...values]);
    }
    return { rows, damage: [] };
  }

  // The field's 6 bytes in record i.
  field(i, k) {
    const start = i * this.options.recordSize + this.options.fields[k];
    return this.bytes.subarray(start, start + 6);
  }

  // The values of record i's fields in the chosen form, as texts.
  values(i) {
    return this.options.fields.map((_, k) => this.valueText(this.field(i, k)));
  }

  valueText(record) {
    return realText(this.real48, record, this.options.format);
  }


  // The table's row for record i: record, offset, the bytes and the value of each field.
  row(i) {
    const fields = this.options.fields.map((_, k) => hexBytes(this.field(i, k)));
    return { record: i, offset: i * this.options.recordSize, bytes: fields, values: this.values(i) };
  }

  csvHeader() {
    const n = this.options.fields.length;
    if (n === 1) return 'record,offset,bytes,value\n';
    const names = (word) => Array.from({ length: n }, (_, k) => `${word}${k + 1}`).join(',');
    return `record,offset,${names('bytes')},${names('value')}\n`;
  }

  // Records first .. end - 1 as lines of the shape ('csv' or 'jsonl').
  lines(shape, first, end) {
    const one = this.options.fields.length === 1;
    const quoted = this.options.format !== 'double'; // legacy and exact: strings in JSON
    let text = '';
    for (let i = first; i < end; ++i) {
      const { offset, bytes, values } = this.row(i);
      if (shape === 'csv') {
        text += `${i},${offset},${bytes.join(',')},${values.join(',')}\n`;
      } else {
        const json = values.map((v) => (quoted ? `"${v}"` : v));
        text += one
          ? `{"record":${i},"offset":${offset},"bytes":"${bytes[0]}","value":${json[0]}}\n`
          : `{"record":${i},"offset":${offset},"bytes":["${bytes.join('","')}"],"values":[${json.join(',')}]}\n`;
      }
    }
    return text;
  }
}

// CSV's quoting: a field that holds a comma, a quote or a line end is quoted, its quotes
// doubled.
function csvField(text) {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

const floatTypes = new Set(['float32', 'float64', 'float80']);
const textTypes = new Set(['char', 'string', 'chars']);

// A text as a JSON string, escaped as real48dump escapes it: '"' and '\\' by a backslash, the
// control characters and DEL as \u00xx, everything else as it is.
function jsonText(text) {
  return `"${text.replace(/["\\\u0000-\u001f\u007f]/g, (c) =>
    (c === '"' || c === '\\' ? `\\${c}` : `\\u00${c.charCodeAt(0).toString(16).padStart(2, '0')}`))}"`;
}

// A float's text is a number unless it spells a NaN, an infinity or an 80-bit oddity.
function isNumberText(text) {
  return /^-?[0-9]/.test(text);
}

// A field's text as a JSON value: integers, finite floats and bool as they are, the floats'
// NaN and infinities as the words JSON programs know ("NaN", "Infinity"), other spellings and
// the bytes as strings, Real48 values a number only in the double form.
function jsonValue(type, text, format) {
  if (type === 'real48') return format === 'double' ? text : jsonText(text);
  if (floatTypes.has(type)) {
    if (isNumberText(text)) return text;
    return jsonText(text === 'nan' ? 'NaN' : text === 'inf' ? 'Infinity' : text === '-inf' ? '-Infinity' : text);
  }
  if (textTypes.has(type) || type === 'bytes') return jsonText(text);
  return text; // integers, and bool: true, false, or a damaged byte's number
}

// A file of whole records under a layout (--layout): record, offset and one column per shown
// field, the texts from the records library, the Real48 fields in the chosen form.
export class LayoutDump {
  constructor(real48, bytes, options) {
    this.real48 = real48;
    this.bytes = bytes;
    this.options = options;
    // A bad layout or encoding throws here, before anything is shown.
    this.plan = real48.layout(options.layout, { encoding: options.encoding, recordSize: options.recordSize ?? 0 });
    const size = this.plan.recordSize;
    this.recordSize = size;
    this.count = Math.floor(bytes.length / size);
    const rest = bytes.length - this.count * size;
    this.fault = rest === 0 ? null : `short last record at offset ${this.count * size}: ${rest} of ${size} bytes`;
  }

  columns() {
    return ['record', 'offset', 'bytes', ...this.plan.fields.map((f) => f.name)];
  }

  // Records first .. end - 1 as the fields' texts, and what was damaged in them.
  texts(first, end) {
    const damage = [];
    const size = this.recordSize;
    const rows = this.real48.readRecords(this.bytes.subarray(first * size, end * size), this.options.layout, {
      encoding: this.options.encoding,
      recordSize: this.options.recordSize ?? 0,
      texts: true,
      onDamage: (d) => damage.push({ ...d, record: d.record + first }),
    });
    // Real48 fields in the chosen form, from their bytes.
    const reals = this.plan.fields.filter((f) => f.type === 'real48');
    if (reals.length > 0 && this.options.format !== 'double') {
      rows.forEach((row, j) => {
        const start = (first + j) * size;
        for (const f of reals) row[f.name] = realText(this.real48, this.bytes.subarray(start + f.offset, start + f.offset + 6), this.options.format);
      });
    }
    return { rows, damage };
  }

  rows(first, end) {
    const { rows, damage } = this.texts(first, end);
    const size = this.recordSize;
    const shown = Math.min(size, 16);
    return {
      rows: rows.map((row, j) => {
        const start = (first + j) * size;
        const bytes = hexBytes(this.bytes.subarray(start, start + shown)) + (size > shown ? ' …' : '');
        return [String(first + j), String(start), bytes, ...this.plan.fields.map((f) => row[f.name])];
      }),
      damage,
    };
  }

  csvHeader() {
    return `record,offset,${this.plan.fields.map((f) => csvField(f.name)).join(',')}\n`;
  }

  // The lines, and the damage met on the way.
  linesWithDamage(shape, first, end) {
    const { rows, damage } = this.texts(first, end);
    const size = this.recordSize;
    const fields = this.plan.fields;
    let text = '';
    rows.forEach((row, j) => {
      const i = first + j;
      if (shape === 'csv') {
        text += `${i},${i * size},${fields.map((f) => csvField(row[f.name])).join(',')}\n`;
      } else {
        text += `{"record":${i},"offset":${i * size}` +
          fields.map((f) => `,${JSON.stringify(f.name)}:${jsonValue(f.type, row[f.name], this.options.format)}`).join('') + '}\n';
      }
    });
    return { text, damage };
  }

  lines(shape, first, end) {
    return this.linesWithDamage(shape, first, end).text;
  }
}

// The dump the options ask for: whole records under a layout, or the Real48 fields.
export function makeDump(real48, bytes, options) {
  return options.layout !== null ? new LayoutDump(real48, bytes, options) : new Dump(real48, bytes, options);
}

// A damaged field as the page names it.
export function damageText(name, damage) {
  return `${name}: record ${damage.record}, field ${damage.field}: ${damage.message}`;
}
