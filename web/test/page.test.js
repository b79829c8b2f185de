// SPDX-License-Identifier: MIT
// The page in headless Chromium, as a user meets it: served over HTTP from a folder as any
// static host serves it, a sample opened through ?src=, the table read back from the DOM, the
// saved files compared byte for byte with what real48dump writes for the same options.
//   R48_PAGE    the built page (build/web)
//   R48_DUMP    the real48dump program of this tree
//   R48_ARTEFACTS  where the screenshots go
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { after, before, test } from 'node:test';

import puppeteer from 'puppeteer-core';

const pageDir = process.env.R48_PAGE;
const dumpProgram = process.env.R48_DUMP;
const artefacts = process.env.R48_ARTEFACTS;
assert.ok(pageDir && dumpProgram && artefacts, 'R48_PAGE, R48_DUMP and R48_ARTEFACTS must be set');

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

let work;
let server;
let origin;
let browser;
let downloads;
let cdp;

// Records of 12 bytes with two Real48 fields: every exponent byte, both signs, random bytes.
function sample(count, seed) {
  let state = seed;
  const next = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state >>> 24;
  };
  const bytes = new Uint8Array(count * 12);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = next();
  for (let i = 0; i < count; ++i) {
    bytes[i * 12] = i % 256;
    bytes[i * 12 + 6] = (255 - i) & 255;
  }
  return bytes;
}

function dump(args) {
  return execFileSync(dumpProgram, args, { cwd: join(work, 'samples'), maxBuffer: 1 << 30 });
}

function dumpError(args) {
  const run = spawnSync(dumpProgram, args, { cwd: join(work, 'samples') });
  return run.stderr.toString().trim();
}

before(async () => {
  work = await mkdtemp(join(tmpdir(), 'real48-page-'));
  downloads = join(work, 'downloads');
  await mkdir(join(work, 'samples'));
  await mkdir(downloads);
  await mkdir(artefacts, { recursive: true });
  await writeFile(join(work, 'samples', 'sample.dat'), sample(1000, 1));
  await writeFile(join(work, 'samples', 'short.dat'), sample(3, 2).subarray(0, 30));
  await writeFile(join(work, 'samples', 'million.dat'), sample(1_000_000, 3).subarray(0, 6_000_000));
  // The numbers whose double text has a choice to make: plain or exponent, whole or not.
  const edges = ['0', '-0', '1', '-1', '0.5', '10000', '100000', '123456', '1e15', '1e16', '1e17', '1099511627776',
    '0.001', '0.0001', '0.00001', '1e-6', '123.456', '0.1', '1.5e-39', '1.7e38', '-2.5e20', '4573465772403195904'];
  execFileSync(join(dirname(dumpProgram), 'real48pack'), ['-o', join(work, 'samples', 'edges.dat')], { input: `${edges.join('\n')}\n` });
  // The page's folder at /, the samples at /samples/: a static host, nothing more.
  server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = path.startsWith('/samples/') ? join(work, path) : join(pageDir, path === '/' ? 'index.html' : path);
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${join(work, 'profile')}`];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: flags,
  });
  cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

async function openPage(query, { dark = false, zoom = 1, width = 1200 } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('request', (request) => {
    if (!request.url().startsWith(origin) && !request.url().startsWith('blob:')) problems.push(`request to ${request.url()}`);
  });
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: dark ? 'dark' : 'light' }]);
  // 200 % zoom: half the CSS pixels across, each drawn twice as large.
  await page.setViewport({ width: Math.round(width / zoom), height: Math.round(900 / zoom), deviceScaleFactor: zoom });
  await page.goto(`${origin}/?${query}`);
  await page.waitForSelector('body[data-ready="true"]');
  return { page, problems };
}

async function tableRows(page) {
  return page.$$eval('#records tr', (rows) => rows.map((row) => Array.from(row.cells, (c) => c.textContent).join(',')));
}

async function message(page) {
  return page.$eval('#message', (m) => (m.hidden ? '' : m.textContent));
}

// Clicks the button and waits for the file it saves.
async function saved(page, button, name) {
  const done = new Promise((resolve) => {
    const listener = (event) => {
      if (event.state === 'completed') {
        cdp.off('Browser.downloadProgress', listener);
        resolve();
      }
    };
    cdp.on('Browser.downloadProgress', listener);
  });
  await rm(join(downloads, name), { force: true });
  await page.click(button);
  await done;
  const files = await readdir(downloads);
  assert.ok(files.includes(name), `saved ${files.join(', ')}, not ${name}`);
  return readFile(join(downloads, name));
}

test('the table shows the cells real48dump writes, a page at a time', async () => {
  const { page, problems } = await openPage('src=/samples/sample.dat&record-size=12&field-offset=0,6');
  const rows = await tableRows(page);
  const csv = dump(['-r', '12', '-k', '0,6', '--csv', 'sample.dat']).toString().split('\n');
  assert.deepEqual(rows, csv.slice(0, 101)); // the header and the first 100 records
  assert.equal(await page.$eval('#summary', (s) => s.textContent), 'sample.dat: 1000 records, 0 to 99 shown');
  await page.screenshot({ path: join(artefacts, 'page-light.png') });
  // By keyboard: from the page number, Tab past the next-page button to the last-page one,
  // Enter; then Page Up on the table.
  await page.focus('#page');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  const focused = await page.evaluate(() => document.activeElement.id);
  assert.equal(focused, 'last');
  await page.keyboard.press('Enter');
  assert.deepEqual((await tableRows(page)).slice(1), csv.slice(901, 1001));
  await page.focus('.table-wrap');
  await page.keyboard.press('PageUp');
  assert.deepEqual((await tableRows(page)).slice(1), csv.slice(801, 901));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the saved CSV and JSON Lines are real48dump\'s, byte for byte, in every form', async () => {
  for (const format of ['legacy', 'double', 'exact']) {
    const { page, problems } = await openPage(`src=/samples/sample.dat&record-size=12&field-offset=0,6&format=${format}`);
    const args = ['-r', '12', '-k', '0,6', '-f', format, 'sample.dat'];
    assert.ok((await saved(page, '#save-csv', 'sample.csv')).equals(dump([...args, '--csv'])), `CSV, ${format}`);
    assert.ok((await saved(page, '#save-jsonl', 'sample.jsonl')).equals(dump([...args, '--jsonl'])), `JSON Lines, ${format}`);
    assert.deepEqual(problems, []);
    await page.close();
  }
  // One field, the defaults; and the numbers whose double text has a choice to make.
  const { page } = await openPage('src=/samples/sample.dat');
  assert.ok((await saved(page, '#save-csv', 'sample.csv')).equals(dump(['--csv', 'sample.dat'])));
  assert.ok((await saved(page, '#save-jsonl', 'sample.jsonl')).equals(dump(['--jsonl', 'sample.dat'])));
  await page.close();
  const edges = await openPage('src=/samples/edges.dat&format=double');
  assert.equal((await saved(edges.page, '#save-csv', 'edges.csv')).toString(), dump(['--csv', '-f', 'double', 'edges.dat']).toString());
  await edges.page.close();
});

test('bad options and a short last record are named as real48dump names them', async () => {
  const cases = [
    ['record-size=abc', ['--record-size=abc']],
    ['record-size=0', ['--record-size=0']],
    ['record-size=12&field-offset=8', ['-r', '12', '-k', '8']],
    ['field-offset=1,2,x', ['--field-offset=1,2,x']],
    ['format=foo', ['--format=foo']],
    [`record-size=${encodeURIComponent('1\u00e9\t')}`, ['--record-size=1\u00e9\t']],
    ['record-size=100000&field-offset=0,90000', ['-r', '100000', '-k', '0,90000']],
  ];
  for (const [query, args] of cases) {
    const { page } = await openPage(`src=/samples/sample.dat&${query}`);
    const expected = dumpError([...args, 'sample.dat']).replace(/^real48dump: /, '').replace(/ \(try 'real48dump --help'\)$/, '');
    assert.equal(await message(page), expected, query);
    assert.equal(await page.$eval('#view', (v) => v.hidden), true);
    await page.close();
  }
  const { page } = await openPage('src=/samples/short.dat&record-size=12');
  assert.equal(await message(page), dumpError(['-r', '12', 'short.dat']).replace(/^real48dump: /, ''));
  // The records before it are still shown, and saved as the tool writes them.
  assert.deepEqual((await tableRows(page)).length, 3);
  assert.ok((await saved(page, '#save-csv', 'short.csv')).equals(spawnSync(dumpProgram, ['-r', '12', '--csv', 'short.dat'], { cwd: join(work, 'samples') }).stdout));
  await page.close();
});

test('a million records page through, and nothing is fetched from another site', async () => {
  const { page, problems } = await openPage('src=/samples/million.dat');
  assert.equal(await page.$eval('#pages', (p) => p.textContent), 'of 10000');
  await page.click('#last');
  const rows = await tableRows(page);
  assert.equal(rows.length, 101);
  assert.equal(rows.at(-1), dump(['--csv', '-s', '999999', 'million.dat']).toString().split('\n')[1]);
  // A page number typed in.
  await page.$eval('#page', (input) => { input.value = ''; });
  await page.type('#page', '5000');
  await page.keyboard.press('Enter');
  assert.ok((await tableRows(page))[1].startsWith('499900,2999400,'));
  assert.deepEqual(problems, []);
  await page.close();

  const other = await openPage(`src=${encodeURIComponent('http://localhost:1/x.dat')}`);
  assert.equal(await message(other.page), "http://localhost:1/x.dat: only a file of this page's own site can be opened");
  assert.deepEqual(other.problems, []);
  await other.page.close();
});

test('a file opens from the picker and from a drop, under the options of the form', async () => {
  const { page, problems } = await openPage('');
  const input = await page.$('#file');
  await page.type('#record-size', '12');
  await page.type('#field-offset', '6');
  await input.uploadFile(join(work, 'samples', 'sample.dat'));
  await page.waitForFunction(() => !document.getElementById('view').hidden);
  const csv = dump(['-r', '12', '-k', '6', '--csv', 'sample.dat']).toString().split('\n');
  assert.deepEqual(await tableRows(page), csv.slice(0, 101));
  // A drop: the bytes of short.dat as a File in a DataTransfer, dropped on the drop zone.
  const bytes = Array.from(await readFile(join(work, 'samples', 'short.dat')));
  await page.evaluate((content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(content)], 'dropped.dat'));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, bytes);
  await page.waitForFunction(() => document.getElementById('summary').textContent.startsWith('dropped.dat'));
  assert.equal(await message(page), 'dropped.dat: short last record at offset 24: 6 of 12 bytes');
  // The form's options went into the address, so that the view can be shared.
  await page.click('#apply');
  assert.match(page.url(), /record-size=12&field-offset=6$/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('dark, and at 200 % zoom the page reflows with no sideways scrolling', async () => {
  const { page } = await openPage('src=/samples/sample.dat&record-size=12&field-offset=0,6', { dark: true, zoom: 2 });
  const fits = await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
  assert.ok(fits, 'the page is wider than the window at 200 %');
  const colours = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(colours, 'rgb(22, 22, 22)');
  await page.screenshot({ path: join(artefacts, 'page-dark-200.png') });
  await page.close();
});

// Whole records under a layout: only where the module has the records library, and the saved
// files only where real48dump takes --layout.
const layoutsBuilt = (await readFile(join(pageDir, 'real48.wasm'))).includes(Buffer.from('r48_layout_parse'));
const dumpTakesLayouts = spawnSync(dumpProgram, ['--layout=a:int8', '/dev/null']).status === 0;

test('a layout shows its fields, names a bad layout and a damaged field', { skip: !layoutsBuilt && 'real48.wasm was built without records/' }, async () => {
  // name:string[5], qty:int16, price:real48, ok:bool: 14 bytes a record.
  const records = Buffer.from([
    3, 0x41, 0x82, 0x43, 0, 0, 0xff, 0x7f, 0x81, 0, 0, 0, 0, 0x40, 1,
    9, 0x41, 0x42, 0x43, 0x44, 0x45, 0x00, 0x80, 0x82, 0, 0, 0, 0, 0x80, 2,
  ]);
  await writeFile(join(work, 'samples', 'layout.dat'), records);
  const fields = encodeURIComponent('name:string[5], qty:int16, price:real48, ok:bool');
  const { page, problems } = await openPage(`src=/samples/layout.dat&layout=${fields}`);
  const rows = (await tableRows(page)).map((r) => r.split(','));
  assert.deepEqual(rows[0], ['record', 'offset', 'bytes', 'name', 'qty', 'price', 'ok']);
  assert.deepEqual(rows[1].filter((_, k) => k !== 2), ['0', '0', 'AéC', '32767', '1.5000000000E+00', 'true']);
  assert.deepEqual(rows[2].filter((_, k) => k !== 2), ['1', '15', 'ABCDE', '-32768', '-2.0000000000E+00', '2']);
  const shown = await message(page);
  assert.match(shown, /^layout\.dat: record 1, field name: /m);
  assert.match(shown, /^layout\.dat: record 1, field ok: /m);
  assert.deepEqual(problems, []);
  await page.close();
  const bad = await openPage(`src=/samples/layout.dat&layout=${encodeURIComponent('a:int12')}`);
  assert.equal(await message(bad.page), '--layout: field "a": unknown type "int12"');
  await bad.page.close();
});

test('the saved CSV and JSON Lines of a layout are real48dump\'s, and so are its messages', { skip: !(layoutsBuilt && dumpTakesLayouts) && 'needs records/ in the module and real48dump --layout' }, async () => {
  // Every type, random bytes; the flags mostly 0 or 1 and the lengths mostly within the room,
  // so that a few fields are damaged.
  const fields = 'name:string[12], qty:int16, code:char, flag:bool, price:real48, small:int8, tiny:uint8, ' +
    'word:uint16, long:int32, ulong:uint32, big:int64, ubig:uint64, single:float32, double:float64, ' +
    'extended:float80, label:chars[6], raw:bytes[3], skip[2], late:uint16';
  const size = 86;
  const count = 400;
  const bytes = sample(Math.ceil((count * size) / 12), 9).subarray(0, count * size);
  for (let i = 0; i < count; ++i) {
    const r = bytes.subarray(i * size, (i + 1) * size);
    if (i % 50 !== 7) r[0] %= 13;
    if (i % 50 !== 9) r[16] &= 1;
    if (i % 5 === 0) r.fill(0, 51, 59); // zeros of both signs and smaller floats now and then
    if (i % 7 === 0) r[63 + 9] = 0x3f;
    if (i % 11 === 0) r.fill(0xff, 51, 55); // a NaN
    if (i % 13 === 0) r.set([0x22, 0x2c, 0x0a], 73); // a quote, a comma and a line end in the text
  }
  await writeFile(join(work, 'samples', 'every.dat'), bytes);
  for (const [format, encoding] of [['legacy', 'CP437'], ['double', 'ISO-8859-1'], ['exact', 'CP437']]) {
    const query = `src=/samples/every.dat&layout=${encodeURIComponent(fields)}&format=${format}&encoding=${encoding}`;
    const { page } = await openPage(query);
    const args = [`--layout=${fields}`, `--format=${format}`, `--encoding=${encoding}`, 'every.dat'];
    const tool = (shape) => spawnSync(dumpProgram, [...args, shape], { cwd: join(work, 'samples') });
    const csv = tool('--csv');
    assert.equal((await saved(page, '#save-csv', 'every.csv')).toString(), csv.stdout.toString(), `CSV, ${format}`);
    assert.equal((await saved(page, '#save-jsonl', 'every.jsonl')).toString(), tool('--jsonl').stdout.toString(), `JSON Lines, ${format}`);
    // The damaged fields as the tool names them (the page shows the first few).
    const named = csv.stderr.toString().trim().split('\n').map((line) => line.replace(/^real48dump: /, ''));
    const shown = (await message(page)).split('\n').filter((line) => line.startsWith('every.dat: record'));
    assert.ok(shown.length > 0);
    assert.deepEqual(shown, named.slice(0, shown.length));
    await page.close();
  }
  const bad = await openPage(`src=/samples/every.dat&layout=${encodeURIComponent('a:int12')}`);
  const expected = dumpError(['--layout=a:int12', 'every.dat']).replace(/^real48dump: /, '').replace(/ \(try 'real48dump --help'\)$/, '');
  assert.equal(await message(bad.page), expected);
  await bad.page.close();
});
