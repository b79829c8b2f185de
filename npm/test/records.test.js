// SPDX-License-Identifier: MIT
// readRecords against a decoder of its own here: DataView for the numbers, the code pages
// written out from their tables, the layout's offsets worked out by hand.
import assert from 'node:assert/strict';
import test from 'node:test';

import { LayoutError, load } from '../index.js';
import * as reference from './reference.js';

const real48 = await load();
let layouts = true;
try {
  real48.layout('a:int8');
} catch (error) {
  if (!/no record layouts/.test(error.message)) throw error;
  layouts = false;
}
const skip = !layouts && 'this real48.wasm was built without records/';

// Code page 437, bytes 0x80 to 0xFF, from the code page's table.
const cp437 =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const decoders = {
  CP437: (bytes) => Array.from(bytes, (b) => (b < 0x80 ? String.fromCharCode(b) : cp437[b - 0x80])).join(''),
  'ISO-8859-1': (bytes) => Array.from(bytes, (b) => String.fromCharCode(b)).join(''),
  'UTF-8': (bytes) => new TextDecoder('utf-8', { fatal: true }).decode(bytes),
};

const layout = `# every type, one a line
name:string[12]
qty:int16, code:char, flag:bool
price:real48
small:int8, tiny:uint8, word:uint16, long:int32, ulong:uint32
big:int64, ubig:uint64
single:float32, double:float64
extended:float80
label:chars[6]
raw:bytes[3]
skip[2]
late:uint16@84`;
// Offsets as the layout above places them.
const at = { name: 0, qty: 13, code: 15, flag: 16, price: 17, small: 23, tiny: 24, word: 25, long: 27, ulong: 31,
  big: 35, ubig: 43, single: 51, double: 55, extended: 63, label: 73, raw: 79, late: 84 };

test('a layout is described as the tools read it, and a bad one named', { skip }, () => {
  assert.equal(cp437.length, 128);
  const bad = [
    ['a:int12', 'field "a": unknown type "int12"'],
    ['a:int8, a:int8', /"a"/],
    ['a:string[300]', /"a"/],
    ['a:int8, b:int8@0', /overlaps/],
  ];
  for (const [text, message] of bad) assert.throws(() => real48.layout(text), (e) => e instanceof LayoutError && (typeof message === 'string' ? e.message === message : message.test(e.message)), text);
  assert.throws(() => real48.layout('a:int32', { recordSize: 2 }), LayoutError);
  assert.throws(() => real48.layout('a:int8', { encoding: 'EBCDIC' }), { name: 'RangeError', message: "unknown encoding 'EBCDIC': CP437, ISO-8859-1 or UTF-8" });
  const described = real48.layout('a:int8, skip[3], b:real48', { recordSize: 16 });
  assert.equal(described.recordSize, 16);
  assert.deepEqual(described.fields.map((f) => [f.name, f.type, f.offset, f.size]), [['a', 'int8', 0, 1], ['b', 'real48', 4, 6]]);
});

function expected(record, encoding) {
  const view = new DataView(record.buffer, record.byteOffset, record.byteLength);
  const text = decoders[encoding];
  const length = Math.min(record[at.name], 12);
  let label = record.subarray(at.label, at.label + 6);
  let end = label.length;
  while (end > 0 && label[end - 1] === 0) --end;
  label = label.subarray(0, end);
  return {
    name: text(record.subarray(at.name + 1, at.name + 1 + length)),
    qty: view.getInt16(at.qty, true),
    code: text(record.subarray(at.code, at.code + 1)),
    flag: record[at.flag] === 1,
    price: reference.decode(record.subarray(at.price, at.price + 6)),
    small: view.getInt8(at.small),
    tiny: view.getUint8(at.tiny),
    word: view.getUint16(at.word, true),
    long: view.getInt32(at.long, true),
    ulong: view.getUint32(at.ulong, true),
    big: view.getBigInt64(at.big, true),
    ubig: view.getBigUint64(at.ubig, true),
    single: view.getFloat32(at.single, true),
    double: view.getFloat64(at.double, true),
    label: text(label),
    raw: Array.from(record.subarray(at.raw, at.raw + 3), (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' '),
    late: view.getUint16(at.late, true),
  };
}

// float80 as a double, from its bits: significand * 2^(exponent - 16383 - 63), normal ones.
function extendedApprox(record) {
  const view = new DataView(record.buffer, record.byteOffset + at.extended, 10);
  const significand = view.getBigUint64(0, true);
  const top = view.getUint16(8, true);
  const exponent = top & 0x7fff;
  if (exponent === 0 || exponent === 0x7fff || !(significand >> 63n)) return null;
  const value = Number(significand) * 2 ** (exponent - 16383 - 63);
  return top & 0x8000 ? -value : value;
}

test('readRecords gives every type of every record as the bytes hold it', { skip }, () => {
  const next = reference.random(27);
  const size = 86;
  const count = 5000;
  for (const encoding of ['CP437', 'ISO-8859-1']) {
    const file = reference.randomBytes(next, size * count);
    for (let i = 0; i < count; ++i) {
      const r = file.subarray(i * size, (i + 1) * size);
      r[at.name] %= 13; // a length within the room
      r[at.flag] &= 1;
      if (i % 7 === 0) r.fill(0, at.label + 3, at.label + 6); // trailing zeros are not text
      if (i % 11 === 0) r[at.extended + 9] = 0x3f; // a double-sized exponent
      if (i % 13 === 0) r.fill(0, at.single, at.single + 4);
    }
    const rows = real48.readRecords(file, layout, { encoding });
    assert.equal(rows.length, count);
    for (let i = 0; i < count; ++i) {
      const record = file.subarray(i * size, (i + 1) * size);
      const { extended, ...rest } = rows[i];
      assert.deepEqual(rest, expected(record, encoding), `record ${i} (${encoding})`);
      assert.equal(typeof extended, 'string');
      const approx = extendedApprox(record);
      if (approx !== null && Number.isFinite(approx) && approx !== 0) {
        assert.ok(Math.abs(Number(extended) - approx) <= Math.abs(approx) * 1e-15, `${extended} for ${approx}`);
      }
    }
  }
});

test('readRecords keys are the field names in order, skip left out, and large inputs go in chunks', { skip }, () => {
  // 1 MiB records: one a chunk.
  const big = new Uint8Array(3 << 20);
  big[0] = 7;
  big[1 << 20] = 9;
  const rows = real48.readRecords(big, 'x:uint8, skip[5], __proto__:bytes[2]@6', { recordSize: 1 << 20 });
  assert.deepEqual(rows.map((r) => Object.keys(r)), [['x', '__proto__'], ['x', '__proto__'], ['x', '__proto__']]);
  assert.deepEqual(rows.map((r) => r.x), [7, 9, 0]);
  assert.equal(Object.getPrototypeOf(rows[0]), Object.prototype);
  // 100,000 records of 6 bytes: two chunks of the records' area.
  const many = reference.randomBytes(reference.random(5), 6 * 100_000);
  const read = real48.readRecords(many, 'v:real48');
  assert.equal(read.length, 100_000);
  for (let i = 0; i < read.length; ++i) {
    if (!Object.is(read[i].v, reference.decode(many.subarray(i * 6, i * 6 + 6)))) assert.fail(`record ${i}: ${read[i].v}`);
  }
  assert.throws(() => real48.readRecords(new Uint8Array(13), 'v:real48'), { message: 'short last record at offset 12: 1 of 6 bytes' });
});

test('a damaged field names the record and the field, or goes to onDamage', { skip }, () => {
  const file = new Uint8Array([1, 1, 0x41, 0, 3, 9, 0x42, 0x43]);
  const fields = 'flag:bool, s:string[2]';
  // Record 0: true, "A". Record 1: a flag of 3, a length of 9 in a room of 2.
  assert.throws(() => real48.readRecords(file, fields), { message: /^record 1, field flag: / });
  const damage = [];
  const rows = real48.readRecords(file, fields, { onDamage: (d) => damage.push(d) });
  assert.deepEqual(rows[0], { flag: true, s: 'A' });
  assert.equal(rows[1].s, 'BC'); // what can be shown: the room
  assert.equal(rows[1].flag, 3);
  assert.deepEqual(damage.map((d) => [d.record, d.field]), [[1, 'flag'], [1, 's']]);
  assert.ok(damage.every((d) => typeof d.message === 'string' && d.message.length > 0));
  // A byte that is no UTF-8.
  const utf8 = real48.readRecords(new Uint8Array([0xc3, 0xa9, 0xff, 0x41]), 'c:chars[2]', { encoding: 'UTF-8', onDamage: (d) => damage.push(d) });
  assert.equal(utf8[0].c, 'é');
  assert.equal(damage.at(-1).record, 1);
});
