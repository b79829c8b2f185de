// SPDX-License-Identifier: MIT
// How fast the package is: the conversions through its JavaScript API (copies in and out
// included) and, for decoding, the module's own loop alone; each the median of five runs, in
// records per second, on the same pseudo-random records as native.cpp.
//   node speed.mjs [RECORDS]
import { load } from '../index.js';

const count = Number(process.argv[2] ?? 6_000_000);
const r48 = await load();

function medianRate(items, work) {
  const rates = [];
  for (let run = 0; run < 5; ++run) {
    const start = process.hrtime.bigint();
    work();
    rates.push(items / (Number(process.hrtime.bigint() - start) / 1e9));
  }
  return rates.sort((a, b) => a - b)[2];
}

const records = new Uint8Array(count * 6);
let state = 1;
for (let i = 0; i < records.length; ++i) {
  state = (Math.imul(state, 1103515245) + 12345) >>> 0;
  records[i] = state >>> 24;
}
let values;
console.log(`decode ${medianRate(count, () => { values = r48.toFloat64(records); }).toFixed(0)}`);
console.log(`encode ${medianRate(count, () => { r48.fromFloat64(values); }).toFixed(0)}`);
const texts = count / 10;
console.log(`format ${medianRate(texts, () => {
  for (let i = 0; i < texts; ++i) r48.format(records.subarray(i * 6, i * 6 + 6), 17, -1);
}).toFixed(0)}`);
// Whole records, where the module has layouts: a Real48 field, and five int16 fields.
try {
  for (const [name, fields] of [['records-real48', 'p:real48'], ['records-5xint16', 'a:int16,b:int16,c:int16,d:int16,e:int16']]) {
    const size = r48.layout(fields).recordSize;
    const n = Math.floor(count / 10);
    const bytes = records.subarray(0, n * size);
    console.log(`${name} ${medianRate(n, () => { r48.readRecords(bytes, fields); }).toFixed(0)}`);
  }
} catch (error) {
  if (!/no record layouts/.test(error.message)) throw error;
}
// The module's loop alone: one exchange area of records decoded again and again, no copy.
const raw = await WebAssembly.instantiate(
  await WebAssembly.compile(await (await import('node:fs/promises')).readFile(new URL('../real48.wasm', import.meta.url))),
  { env: { emscripten_notify_memory_growth() {} }, wasi_snapshot_preview1: { proc_exit() {} } });
const x = raw.exports;
x._initialize?.();
const perCall = 65536;
new Uint8Array(x.memory.buffer, x.r48_in(), perCall * 6).set(records.subarray(0, perCall * 6));
const calls = Math.max(1, Math.floor(count / perCall));
console.log(`decode-in-wasm ${medianRate(calls * perCall, () => {
  for (let c = 0; c < calls; ++c) x.r48_to_double(perCall, 6);
}).toFixed(0)}`);
