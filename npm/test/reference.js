// SPDX-License-Identifier: MIT
// An independent reading of the format, written from its definition alone, for the tests to
// compare with: byte 0 the exponent e biased by 129 (0: zero), bytes 1 to 5 a little-endian
// 40-bit number with the fraction f in bits 0 to 38 and the sign in bit 39;
//   value = (-1)^sign * (1 + f / 2^39) * 2^(e - 129).

const two39 = 2 ** 39;

export function fraction(bytes) {
  let f = 0;
  for (let i = 5; i >= 1; --i) f = f * 256 + bytes[i];
  return f % two39; // the sign bit is bit 39
}

export function negative(bytes) {
  return (bytes[5] & 0x80) !== 0;
}

export function decode(bytes) {
  const sign = negative(bytes) ? -1 : 1;
  if (bytes[0] === 0) return sign * 0;
  // (2^39 + f) has 40 bits and 2^(e - 168) is a normal double for every e: the product is exact.
  return sign * (two39 + fraction(bytes)) * 2 ** (bytes[0] - 129 - 39);
}

// The exact decimal value with BigInt: m * 2^k is m * 5^-k / 10^-k for k < 0.
export function exactDecimal(bytes) {
  const sign = negative(bytes) ? '-' : '';
  if (bytes[0] === 0) return `${sign}0`;
  const m = BigInt(two39 + fraction(bytes));
  const k = bytes[0] - 129 - 39;
  if (k >= 0) return sign + (m << BigInt(k)).toString();
  const digits = (m * 5n ** BigInt(-k)).toString().padStart(-k + 1, '0');
  const integer = digits.slice(0, digits.length + k);
  const decimals = digits.slice(digits.length + k).replace(/0+$/, '');
  return sign + integer + (decimals ? `.${decimals}` : '');
}

// The nearest Real48 to a double, on the double's bits (an exact half away from zero), or
// null when there is none.
export function encode(value) {
  if (!Number.isFinite(value)) return null;
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value, true);
  const bits = view.getBigUint64(0, true);
  const biased = Number((bits >> 52n) & 0x7ffn);
  const bytes = new Uint8Array(6);
  if (biased === 0) return bytes; // zero and the subnormals, far below 2^-128
  let significand = (1n << 52n) | (bits & ((1n << 52n) - 1n));
  let exponent = biased - 1023 + 129;
  const half = (significand >> 12n) & 1n;
  significand = (significand >> 13n) + half;
  if (significand >> 40n) {
    significand >>= 1n;
    exponent += 1;
  }
  if (exponent > 255) return null;
  if (exponent < 1) return bytes;
  let word = significand - (1n << 39n);
  if (value < 0) word |= 1n << 39n;
  bytes[0] = exponent;
  for (let i = 1; i <= 5; ++i) {
    bytes[i] = Number(word & 0xffn);
    word >>= 8n;
  }
  return bytes;
}

// A small seeded generator, so that a failing random case comes back the same next time.
export function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

export function randomBytes(next, count) {
  const bytes = new Uint8Array(count);
  for (let i = 0; i < count; ++i) bytes[i] = Math.floor(next() * 256);
  return bytes;
}
