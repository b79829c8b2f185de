// SPDX-License-Identifier: MIT
// A user's program against the installed package: it must type-check with --strict.
import { load, hexBytes, doubleText, LayoutError, type Real48, type FieldValue } from 'real48';

async function main(): Promise<void> {
  const r48: Real48 = await load();
  const record: Uint8Array = r48.parse('123.456');
  const values: Float64Array = r48.toFloat64(record);
  const again: Uint8Array = r48.fromFloat64([values[0], 1.5]);
  const text: string = r48.format(record, 17, -1) + r48.exactDecimal(again.subarray(6, 12)) + hexBytes(record) + doubleText(values[0]);
  const fromBytes: Real48 = await load(new Uint8Array(0));
  void fromBytes.toFloat64(new DataView(again.buffer), 12, 6);
  try {
    const rows: Record<string, FieldValue>[] = r48.readRecords(record, 'price:real48', { encoding: 'CP437' });
    const price: FieldValue = rows[0].price;
    console.log(text, price, r48.layout('a:int8').fields[0].type);
  } catch (error) {
    if (error instanceof LayoutError) console.log(error.message);
  }
}

void main();
