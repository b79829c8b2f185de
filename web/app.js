// SPDX-License-Identifier: MIT
// The page: a file from the picker, a drop or ?src= (this page's own origin only), the options
// from the form or the address (?layout=, &record-size=, &field-offset=, &format=), one page
// of the table at a time, and the saved CSV and JSON Lines.

import { LayoutError, load } from './real48.js';
import { OptionError, damageText, dumpOptions, makeDump } from './dump.js';

const rowsPerPage = 100;
// Saving writes this many records between two breaths of the page, so it never freezes.
const recordsPerSlice = 20000;

const $ = (id) => document.getElementById(id);
const real48 = await load(new URL('real48.wasm', import.meta.url));

const state = { bytes: null, name: '', dump: null, page: 0, params: new URLSearchParams() };

function showMessage(text) {
  const message = $('message');
  message.textContent = text ?? '';
  message.hidden = !text;
}

// The form's options, as the address would give them.
function paramsFromForm() {
  const params = new URLSearchParams();
  for (const name of ['layout', 'encoding', 'record-size', 'field-offset']) {
    const value = $(name).value.trim();
    if (value !== '') params.set(name, value);
  }
  if ($('format').value !== 'legacy') params.set('format', $('format').value);
  return params;
}

// The form's fields filled in from the address's options.
function formFromParams(params) {
  $('layout').value = params.get('layout') ?? '';
  $('encoding').value = params.get('encoding') ?? '';
  $('record-size').value = params.get('record-size') ?? '';
  $('field-offset').value = params.getAll('field-offset').join(',');
  $('format').value = params.get('format') ?? 'legacy';
}

function cell(row, text, header = false) {
  const c = document.createElement(header ? 'th' : 'td');
  if (header) c.scope = 'col';
  c.textContent = text;
  row.append(c);
  return c;
}

function drawHeader(dump) {
  const head = $('records').tHead;
  head.replaceChildren();
  const row = head.insertRow();
  for (const name of dump.columns()) cell(row, name, true);
}

function pageCount(dump) {
  return Math.max(1, Math.ceil(dump.count / rowsPerPage));
}

// Only the rows of one page are ever made: a million records draw as fast as a hundred.
function drawPage() {
  const { dump } = state;
  const pages = pageCount(dump);
  state.page = Math.min(Math.max(state.page, 0), pages - 1);
  const first = state.page * rowsPerPage;
  const end = Math.min(dump.count, first + rowsPerPage);
  const body = $('records').tBodies[0];
  const { rows: cells, damage } = dump.rows(first, end);
  // Numbers to the right: the record, the offset and the Real48 values.
  const numeric = dump.columns().map((name, k) => k < 2 || /^value[0-9]*$/.test(name));
  const rows = cells.map((texts) => {
    const row = document.createElement('tr');
    texts.forEach((text, k) => {
      if (numeric[k]) cell(row, text).className = 'number';
      else cell(row, text);
    });
    return row;
  });
  body.replaceChildren(...rows);
  showFaults(damage);
  $('page').value = String(state.page + 1);
  $('pages').textContent = `of ${pages}`;
  $('first').disabled = $('previous').disabled = state.page === 0;
  $('next').disabled = $('last').disabled = state.page === pages - 1;
  const records = dump.count === 1 ? '1 record' : `${dump.count} records`;
  $('summary').textContent = `${state.name}: ${records}` + (dump.count ? `, ${first} to ${end - 1} shown` : '');
}

// The short last record and the damaged fields of the page shown (the first few of them),
// named as the tools name them.
function showFaults(damage) {
  const lines = [];
  if (state.dump.fault) lines.push(`${state.name}: ${state.dump.fault}`);
  for (const d of damage.slice(0, 5)) lines.push(damageText(state.name, d));
  if (damage.length > 5) lines.push(`and ${damage.length - 5} more damaged fields on this page`);
  showMessage(lines.join('\n'));
}

// The file under the options (the address's, or the form's); a bad option or a short last
// record is named.
function show(params = state.params) {
  state.params = params;
  if (!state.bytes) return;
  let options;
  try {
    options = dumpOptions(params);
    state.dump = makeDump(real48, state.bytes, options);
  } catch (error) {
    if (!(error instanceof OptionError || error instanceof LayoutError || error instanceof RangeError ||
          /no record layouts/.test(error.message))) throw error;
    // A layout's fault as real48dump prints it after its name: --layout: field "qty": ...
    showMessage(error instanceof LayoutError ? `--layout: ${error.message}` : error.message);
    $('view').hidden = true;
    state.dump = null;
    return;
  }
  state.page = 0;
  drawHeader(state.dump);
  drawPage();
  $('view').hidden = false;
}

function open(name, bytes, params) {
  state.name = name;
  state.bytes = bytes;
  show(params);
}

// A file picked or dropped is shown under the options the form holds now.
async function openFile(file) {
  try {
    open(file.name, new Uint8Array(await file.arrayBuffer()), paramsFromForm());
  } catch (error) {
    showMessage(`${file.name}: ${error.message}`);
  }
}

// ?src= names a file of this page's own origin, so that a link can share a view; no other
// address is fetched.
async function openSource(src) {
  let url;
  try {
    url = new URL(src, location.href);
  } catch {
    showMessage(`${src}: not an address`);
    return;
  }
  if (url.origin !== location.origin) {
    showMessage(`${src}: only a file of this page's own site can be opened`);
    return;
  }
  const name = decodeURIComponent(url.pathname.split('/').pop() || url.pathname);
  try {
    const response = await fetch(url, { credentials: 'same-origin' });
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`.trim());
    open(name, new Uint8Array(await response.arrayBuffer()), state.params);
  } catch (error) {
    showMessage(`${name}: ${error.message}`);
  }
}

function nextBreath() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// The whole file as the shape's lines, a slice at a time, then saved under the file's name.
async function save(shape) {
  const { dump } = state;
  if (!dump) return;
  const button = $(shape === 'csv' ? 'save-csv' : 'save-jsonl');
  button.disabled = true;
  try {
    const parts = shape === 'csv' ? [dump.csvHeader()] : [];
    const damage = [];
    for (let first = 0; first < dump.count; first += recordsPerSlice) {
      const end = Math.min(dump.count, first + recordsPerSlice);
      if (dump.linesWithDamage) {
        const slice = dump.linesWithDamage(shape, first, end);
        parts.push(slice.text);
        damage.push(...slice.damage);
      } else {
        parts.push(dump.lines(shape, first, end));
      }
      $('summary').textContent = `saving: ${Math.round((100 * first) / dump.count)}%`;
      await nextBreath();
    }
    const blob = new Blob(parts, { type: shape === 'csv' ? 'text/csv' : 'application/jsonl' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${state.name.replace(/\.[^.]*$/, '') || 'records'}.${shape}`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    drawPage();
    // As the dump does: every damaged field is named, though the file is written whole.
    if (damage.length > 0) showFaults(damage);
  } finally {
    button.disabled = false;
  }
}

// The form's options also go into the address, so that a link to a ?src= file shares the view.
$('options').addEventListener('submit', (event) => {
  event.preventDefault();
  const params = paramsFromForm();
  const address = new URLSearchParams(location.search);
  for (const name of ['record-size', 'field-offset', 'format']) {
    address.delete(name);
    for (const value of params.getAll(name)) address.append(name, value);
  }
  history.replaceState(null, '', `?${address}`);
  show(params);
});
$('file').addEventListener('change', () => {
  const file = $('file').files[0];
  if (file) openFile(file);
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const file = event.dataTransfer.files[0];
  if (file) openFile(file);
});
const turn = (to) => () => {
  state.page = to();
  drawPage();
};
$('first').addEventListener('click', turn(() => 0));
$('previous').addEventListener('click', turn(() => state.page - 1));
$('next').addEventListener('click', turn(() => state.page + 1));
$('last').addEventListener('click', turn(() => pageCount(state.dump) - 1));
$('page').addEventListener('change', turn(() => (Number.parseInt($('page').value, 10) || 1) - 1));
$('save-csv').addEventListener('click', () => save('csv'));
$('save-jsonl').addEventListener('click', () => save('jsonl'));
// Page Up and Page Down on the table turn its pages.
$('view').addEventListener('keydown', (event) => {
  if (event.target instanceof HTMLInputElement) return;
  if (event.key === 'PageDown') turn(() => state.page + 1)();
  else if (event.key === 'PageUp') turn(() => state.page - 1)();
  else return;
  event.preventDefault();
});

const params = new URLSearchParams(location.search);
formFromParams(params);
state.params = params;
if (params.get('src')) await openSource(params.get('src'));
document.body.dataset.ready = 'true';
