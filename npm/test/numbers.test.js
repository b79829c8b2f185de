// SPDX-License-Identifier: MIT
// The package against the independent reading in reference.js: every exponent byte, both
// signs, random records; the texts against the library's documented examples.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import test from 'node:test';

import { doubleText, load } from '../index.js';
import * as reference from './reference.js';

const real48 = await load();

// Every exponent byte with both signs and a few fractions each (the ends and random ones).
function sweep() {
  const next = reference.random(48);
  const records = [];
  for (let e = 0; e < 256; ++e) {
    for (const sign of [0, 0x80]) {
      for (const kind of ['zero', 'full', 'random', 'random']) {
        const r = kind === 'random' ? reference.randomBytes(next, 6) : new Uint8Array(6).fill(kind === 'full' ? 0xff : 0);
        r[0] = e;
        r[5] = (r[5] & 0x7f) | sign;
        records.push(r);
      }
    }
  }
  const all = new Uint8Array(records.length * 6);
  records.forEach((r, i) => all.set(r, i * 6));
  return all;
}

function same(actual, expected, what) {
  if (!Object.is(actual, expected)) assert.fail(`${what}: ${actual} where ${expected} was expected`);
}

test('toFloat64 gives every exponent, both signs and random records exactly', () => {
  const all = sweep();
  const values = real48.toFloat64(all);
  assert.ok(values instanceof Float64Array);
  assert.equal(values.length, all.length / 6);
  for (let i = 0; i < values.length; ++i) {
    same(values[i], reference.decode(all.subarray(i * 6, i * 6 + 6)), `record ${i}`);
  }
});

test('toFloat64 reads a field of larger records, and inputs larger than one chunk', () => {
  // 300,000 records of 11 bytes: several chunks of the module's exchange area.
  const next = reference.random(7);
  const stride = 11;
  const offset = 3;
  const count = 300_000;
  const file = reference.randomBytes(next, count * stride);
  const values = real48.toFloat64(file, stride, offset);
  assert.equal(values.length, count);
  for (let i = 0; i < count; ++i) {
    const start = i * stride + offset;
    same(values[i], reference.decode(file.subarray(start, start + 6)), `record ${i}`);
  }
  // Any view of the bytes, and an ArrayBuffer.
  const view = new DataView(file.buffer, stride, stride * 2);
  assert.deepEqual(real48.toFloat64(view, stride, offset), values.subarray(1, 3));
  assert.deepEqual(real48.toFloat64(file.buffer.slice(0, stride), stride, offset), values.subarray(0, 1));
});

test('toFloat64 refuses a short last record and a field outside the record', () => {
  assert.throws(() => real48.toFloat64(new Uint8Array(13)), { name: 'RangeError', message: 'short last record at offset 12: 1 of 6 bytes' });
  assert.throws(() => real48.toFloat64(new Uint8Array(20), 10, 5), /a field at offset 5 does not fit in a record of 10 bytes/);
  assert.throws(() => real48.toFloat64(new Uint8Array(12), 5), RangeError);
  assert.throws(() => real48.toFloat64([1, 2, 3, 4, 5, 6]), TypeError);
  assert.equal(real48.toFloat64(new Uint8Array(0)).length, 0);
});

test('fromFloat64 rounds as the format defines, in chunks, and gives back every record of a double', () => {
  const next = reference.random(99);
  const values = new Float64Array(200_000);
  for (let i = 0; i < values.length; ++i) {
    // Magnitudes across the whole range and beyond it at both ends.
    values[i] = (next() < 0.5 ? -1 : 1) * next() * 2 ** Math.floor(next() * 280 - 140);
  }
  values[0] = 0;
  values[1] = -0;
  values[2] = 2 ** -129; // below the smallest Real48
  values[3] = 1 + 2 ** -40; // an exact half: away from zero
  values[4] = -(1 + 2 ** -40);
  values[5] = (2 ** 40 - 1) * 2 ** 87 + 2 ** 86 - 1; // just below the half past the largest
  const inRange = values.filter((v) => reference.encode(v) !== null);
  const records = real48.fromFloat64(inRange);
  assert.equal(records.length, inRange.length * 6);
  for (let i = 0; i < inRange.length; ++i) {
    assert.deepEqual(records.subarray(i * 6, i * 6 + 6), reference.encode(inRange[i]), `value ${i}: ${inRange[i]}`);
  }
  // A plain array does as well as a typed one.
  assert.deepEqual(real48.fromFloat64([1.5, -2]), new Uint8Array([0x81, 0, 0, 0, 0, 0x40, 0x82, 0, 0, 0, 0, 0x80]));
  // Every record of the sweep comes back byte for byte (zero exponents as six zero bytes).
  const all = sweep();
  const back = real48.fromFloat64(real48.toFloat64(all));
  for (let i = 0; i < all.length; i += 6) {
    const expected = all[i] === 0 ? new Uint8Array(6) : all.subarray(i, i + 6);
    assert.deepEqual(back.subarray(i, i + 6), expected);
  }
});

test('fromFloat64 names the index of the first value with no Real48', () => {
  const cases = [
    [[1, 2, NaN], 'value 2 (NaN) has no Real48: not a number'],
    [[Infinity], 'value 0 (Infinity) has no Real48: out of range'],
    [[0, -1e39], 'value 1 (-1e+39) has no Real48: out of range'],
    [[2 ** 127], 'value 0 (1.7014118346046923e+38) has no Real48: out of range'],
  ];
  for (const [values, message] of cases) {
    assert.throws(() => real48.fromFloat64(values), { name: 'RangeError', message });
  }
  const many = new Float64Array(150_000).fill(1);
  many[140_001] = NaN; // in the third chunk
  assert.throws(() => real48.fromFloat64(many), /^RangeError: value 140001 \(NaN\)/);
});

test('parse reads the numbers the tools read, and names what is not one', () => {
  const cases = [
    ['1.5', [0x81, 0, 0, 0, 0, 0x40]],
    ['123.456', [0x87, 0xfe, 0xd4, 0x78, 0xe9, 0x76]],
    ['0.1', [0x7d, 0xcd, 0xcc, 0xcc, 0xcc, 0x4c]],
    ['-0', [0, 0, 0, 0, 0, 0]],
    ['.5', [0x80, 0, 0, 0, 0, 0]],
    ['1E$A', [0xa2, 0, 0, 0xf9, 0x02, 0x15]],
  ];
  for (const [text, bytes] of cases) assert.deepEqual(real48.parse(text), new Uint8Array(bytes), text);
  for (const text of ['', 'x', '1.5 ', ' 1', '1e', '١']) {
    assert.throws(() => real48.parse(text), { name: 'SyntaxError', message: `${JSON.stringify(text)}: not a number` });
  }
  for (const text of ['1e39', '2E+38', '1e-99']) {
    assert.throws(() => real48.parse(text), { name: 'RangeError', message: `${JSON.stringify(text)}: out of range` });
  }
  assert.throws(() => real48.parse('9'.repeat(600_000)), SyntaxError);
  assert.throws(() => real48.parse(1.5), TypeError);
});

test('format gives the forms of the tools, and exactDecimal the exact value', () => {
  const r = new Uint8Array([0x87, 0xfe, 0xd4, 0x78, 0xe9, 0x76]);
  assert.equal(real48.format(r), ' 1.2345600000E+02');
  assert.equal(real48.format(r, 10), ' 1.235E+02');
  assert.equal(real48.format(r, 0, 1), '123.5');
  assert.equal(real48.format(r, 0, 0), '123');
  assert.equal(real48.format(new Uint8Array([0, 0, 0, 0, 0, 0x80])), '-0.0000000000E+00');
  assert.equal(real48.format(r, 1e9, 1e9), real48.format(r, 32767, 11)); // held, as the library holds them
  assert.throws(() => real48.format(r, 1.5), TypeError);
  assert.throws(() => real48.format(new Uint8Array(7)), { name: 'RangeError', message: 'a record is 6 bytes, not 7' });

  assert.equal(real48.exactDecimal(new Uint8Array([0x7d, 0xcd, 0xcc, 0xcc, 0xcc, 0x4c])), '0.1000000000000227373675443232059478759765625');
  const all = sweep();
  for (let i = 0; i < all.length; i += 6) {
    const record = all.subarray(i, i + 6);
    assert.equal(real48.exactDecimal(record), reference.exactDecimal(record));
    // The scientific text's digits agree with the exact value's to the last one shown, but
    // for rounding: read back, it is within half a unit of its eleventh digit.
    const shown = Number(real48.format(record));
    const exact = reference.decode(record);
    assert.ok(Math.abs(shown - exact) <= Math.abs(exact) * 1e-10, `${real48.format(record)} for ${exact}`);
  }
});

test('load takes the module as bytes, as a compiled module or as a URL', async () => {
  const bytes = await readFile(new URL('../real48.wasm', import.meta.url));
  const one = new Uint8Array([0x81, 0, 0, 0, 0, 0]);
  for (const source of [bytes, bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
    await WebAssembly.compile(bytes), new URL('../real48.wasm', import.meta.url)]) {
    const other = await load(source);
    assert.equal(other.exactDecimal(one), '1');
  }
  await assert.rejects(load(new Uint8Array([0, 1, 2])), WebAssembly.CompileError);
  await assert.rejects(load(new URL('../missing.wasm', import.meta.url)), { code: 'ENOENT' });
});

test('doubleText writes a double as the tools write one', () => {
  const cases = [
    [123.45600000000559, '123.45600000000559'], [1, '1'], [-0, '-0'], [0, '0'], [10000, '10000'], [100000, '1e+05'],
    [1.7014118346031449e+38, '1.7014118346031449e+38'], [0.001, '0.001'], [0.0001, '1e-04'],
    [4573465772403195904, '4573465772403195904'], [-2.5, '-2.5'], [NaN, 'nan'], [-Infinity, '-inf'],
  ];
  for (const [value, text] of cases) assert.equal(doubleText(value), text, String(value));
});
