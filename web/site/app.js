// The page: the transmitter on its simulated board, driven through the
// engine's C interface, and the flight board on a tab of its own.
//
// The engine runs synchronously, so the page runs it in slices of a few
// milliseconds of wall time and hands the tab back in between; the panel and
// the figures are redrawn on animation frames.
import { loadEngine, readWireEvent, SessionError, WIRE_EVENT_BYTES } from './engine.js';
import { drawFrame, framePng, decodeGrey, glassPixels } from './glass.js';
import { WireDecoder, hexBytes, useArgumentCounts } from './ssd1306.js';
import { panelRows } from './panel-text.js';

const $ = (id) => document.getElementById(id);

const RECORD_PASSES = 200;
const WIRE_TEXT_PATH = '/talvik-wire.txt';
const VCD_PATH = '/talvik-wire.vcd';
const MAX_SCENARIO_BYTES = 256 * 1024;
const MAX_PICTURE_BYTES = 1024 * 1024;
const SLICE_MS = 8; // wall time the engine may hold the tab in one go
const CALL_MS = 3; // wall time aimed at for one call into the engine
const STICK_STEP = 205; // an arrow key: 5 % of the travel, as talvik-sim -i
const CENTRE = 2048;
const FAULTS = ['crystal-missing', 'adc-stall', 'spi-stall', 'fail-init', 'spi-fault'];
const FAULT_HELP = {
  'crystal-missing': 'The 8 MHz crystal never starts. No value.',
  'adc-stall': 'CH:PATTERN, conversions that never complete: channel 9 (axis 0) or 8 (axis 1); PATTERN N, N+ (from N on) or N/M (N and every M-th after). Example: 9:0+',
  'spi-stall': "N: SPI2's clock stops in byte N; every transfer from then on times out. Example: 12",
  'fail-init':
    'CALL[:N]=STATUS: CALL hal-init, osc, clock, periph-clock, adc, adc-channel, spi or uart, N its occurrence from 0; STATUS error, busy or timeout. Example: osc=timeout',
  'spi-fault': 'PATTERN=STATUS: SPI transfers fail; PATTERN N, N+ or N/M; STATUS error, busy or timeout. Example: 3/2=error',
};
const FAULT_EXAMPLE = { 'crystal-missing': '', 'adc-stall': '9:0+', 'spi-stall': '12', 'fail-init': 'osc=timeout', 'spi-fault': '3/2=error' };

const page = {
  engine: null,
  session: null,
  running: true,
  speed: 1, // 1, 10 or Infinity
  stick: { mode: 'demo', raw: [CENTRE, CENTRE] },
  faults: [], // [{ name, value }] for power-on
  scenario: null, // { name, text, bundled } of the last run
  passesPerCall: 1,
  wallAnchor: 0,
  simAnchor: 0,
  dirty: true,
  lastTextUpdate: 0,
  lastState: '',
  rate: { wall: 0, passes: 0, shown: '–' },
  decoder: new WireDecoder(200),
  wireOpen: false,
  firstFrameMs: null,
  ready: null,
  readyResolve: null,
  scenarios: [],
  files: new Map(), // name -> File chosen with the scenario
};
page.ready = new Promise((resolve, reject) => {
  page.readyResolve = resolve;
  page.readyReject = reject;
});
page.ready.catch(() => {}); // the page says so itself

// ------------------------------------------------------------ the session --

function errorText(e) {
  return e instanceof Error ? e.message : String(e);
}

// Opens a fresh session with the page's stick and faults, records the
// first passes and powers on. Faults the engine refuses are dropped and
// named in `messages`.
function powerCycle() {
  const messages = [];
  const s = page.engine.open();
  page.session = s;
  const kept = [];
  for (const f of page.faults) {
    try {
      s.setFault(f.name, f.value);
      kept.push(f);
    } catch (e) {
      messages.push(`Fault ${faultLabel(f)} not set: ${errorText(e)}`);
    }
  }
  page.faults = kept;
  if (page.stick.mode === 'held') s.setStick(...page.stick.raw);
  startRecording(s);
  s.powerOn();
  afterPowerOn();
  renderFaults();
  $('fault-message').textContent = messages.join(' ');
  return messages;
}

// The wire record of the first passes, when asked for: files in the engine's memory.
function startRecording(s) {
  s.removeFile(WIRE_TEXT_PATH);
  s.removeFile(VCD_PATH);
  page.recording = $('record').checked;
  if (page.recording) s.record(WIRE_TEXT_PATH, VCD_PATH, RECORD_PASSES);
}

function afterPowerOn() {
  page.decoder.reset();
  if (page.wireOpen) drainWire();
  rebase();
  page.rate = { wall: performance.now(), passes: 0, shown: '–' };
  page.lastState = '';
  page.dirty = true;
  updateText(true);
}

function rebase() {
  page.wallAnchor = performance.now();
  page.simAnchor = page.session ? page.session.nowMs() : 0;
}

function drainWire() {
  const decoder = page.decoder;
  page.session.takeWireEvents((view, base, n) => {
    for (let i = 0; i < n; i++) decoder.feed(readWireEvent(view, base + i * WIRE_EVENT_BYTES));
  });
}

// One call into the engine, sized to take about CALL_MS.
function runSome() {
  const s = page.session;
  if (page.speed === Infinity) {
    const want = page.passesPerCall;
    const t0 = performance.now();
    const done = s.runPasses(want);
    const spent = performance.now() - t0;
    if (done < want) {
      // No more passes come (an error stop, or a pass past its limit): let time go on.
      s.runFor(50);
    } else if (spent > 0) {
      page.passesPerCall = Math.max(1, Math.min(1000, Math.round((want * CALL_MS) / spent)));
    }
  } else {
    const target = page.simAnchor + (performance.now() - page.wallAnchor) * page.speed;
    const now = s.nowMs();
    if (target - now <= 0) return false;
    // While the first passes are recorded, whole passes, so the record ends where its last pass does.
    if (page.recording && s.passes() < RECORD_PASSES && page.lastState === 'running') {
      if (s.runPasses(1) === 0) s.runFor(Math.min(target - now, 2 * page.speed));
    } else {
      s.runFor(Math.min(target - now, 2 * page.speed));
    }
  }
  if (page.wireOpen) drainWire();
  page.dirty = true;
  return true;
}

function tick() {
  if (!page.running || !page.session || page.broken) return;
  if (document.hidden) return; // a hidden page runs nothing; it goes on from where it was when shown again
  const end = performance.now() + SLICE_MS;
  let behind = false;
  try {
    if (page.speed !== Infinity) {
      // Far behind the wall clock (the tab was hidden, the machine busy): go on from here.
      const lag = (performance.now() - page.wallAnchor) * page.speed - (page.session.nowMs() - page.simAnchor);
      if (lag > 250 * page.speed) rebase();
    }
    for (;;) {
      if (!runSome()) break; // caught up with the wall clock
      if (performance.now() >= end) {
        behind = true;
        break;
      }
    }
  } catch (e) {
    engineBroke(e);
  }
  schedule(behind);
}

// While behind (or at full speed) the next slice follows at once (a message,
// not a clamped timer); caught up, when the simulated time is next due.
const channel = new MessageChannel();
channel.port1.onmessage = () => tick();
let timer = 0;
function schedule(behind = true) {
  clearTimeout(timer);
  if (!page.running) return;
  if (behind) channel.port2.postMessage(0);
  else timer = setTimeout(tick, 4);
}

function setRunning(running) {
  page.running = running && !page.broken;
  running = page.running;
  $('run').textContent = running ? 'Pause' : 'Run';
  $('run').setAttribute('aria-pressed', String(running));
  if (running) {
    rebase();
    page.rate = { wall: performance.now(), passes: page.session.passes(), shown: page.rate.shown };
    schedule();
  }
  page.dirty = true;
}

function stepPass() {
  setRunning(false);
  const done = page.session.runPasses(1);
  if (done === 0) $('fault-message').textContent = 'No pass ended: the firmware is not passing through its main loop.';
  if (page.wireOpen) drainWire();
  page.dirty = true;
}

// ---------------------------------------------------------------- drawing --

function frameDrawn() {
  if (page.firstFrameMs === null) {
    page.firstFrameMs = performance.now();
    page.readyResolve();
  }
}

function draw() {
  if (page.dirty && page.session && !page.broken) {
    page.dirty = false;
    try {
      drawFrame($('panel'), page.session.frame());
      frameDrawn();
      updateText(false);
    } catch (e) {
      engineBroke(e);
    }
  }
  requestAnimationFrame(draw);
}

// The engine failed in a way the page cannot go on from (it aborted): say so, and stop calling it.
function engineBroke(e) {
  page.broken = true;
  setRunning(false);
  const status = $('load-status');
  status.hidden = false;
  status.classList.add('error');
  status.textContent = `The engine stopped: ${errorText(e)}. Reload the page to start again.`;
  console.error(e);
}

function fixed(n, digits) {
  return Number.isFinite(n) ? n.toFixed(digits) : '–';
}

// The figures beside the panel: ten times a second, or at once when `now`.
function updateText(now) {
  const t = performance.now();
  if (!now && t - page.lastTextUpdate < 100) {
    page.dirty = true; // come back for it
    return;
  }
  page.lastTextUpdate = t;
  const s = page.session;
  const r = s.readouts();
  $('st-state').textContent = r.state;
  $('st-passes').textContent = String(r.passes);
  $('st-time').textContent = `${fixed(r.now_ms, 3)} ms`;
  $('st-rate').textContent = `${fixed(r.loop_rate, 1)} passes per simulated second`;
  const elapsed = t - page.rate.wall;
  if (elapsed >= 1000) {
    page.rate.shown = page.running ? `${Math.round(((r.passes - page.rate.passes) * 1000) / elapsed)} passes per second` : 'paused';
    page.rate.wall = t;
    page.rate.passes = r.passes;
  }
  $('st-speed').textContent = page.running ? page.rate.shown : 'paused';
  for (const axis of [0, 1]) {
    $(`raw${axis}`).textContent = r.raw ? String(r.raw[axis]) : '–';
    $(`avg${axis}`).textContent = r.average ? String(r.average[axis]) : '–';
    $(`val${axis}`).textContent = r.value ? String(r.value[axis]) : '–'; // a float's shortest digits
  }
  const rows = r.value ? panelRows(r.value) : [];
  const lit = r.state === 'running';
  $('panel-rows').tBodies[0].innerHTML = rows
    .map((row) => `<tr><td>y ${row.y}</td><td><code>${lit ? escapeHtml(row.text) : '–'}</code></td><td>${row.what}</td></tr>`)
    .join('');
  if (r.state !== page.lastState || now || t - (page.lastReport ?? 0) > 500) {
    page.lastState = r.state;
    page.lastReport = t;
    $('report').textContent = s.report();
    $('summary').textContent = s.summary();
  }
  updateStickText(r);
  if (page.wireOpen) renderWire();
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// ------------------------------------------------------------------ stick --

function percentOf(raw) {
  const p = raw < CENTRE ? ((raw - CENTRE) / 2048) * 100 : ((raw - CENTRE) / 2047) * 100;
  return `${p >= 0 ? '+' : ''}${p.toFixed(0)} %`;
}

// The raw reading for a deflection of -1..1, as talvik-sim reads -100%..100%.
export function rawOf(deflection) {
  const d = Math.max(-1, Math.min(1, deflection));
  return Math.round(d < 0 ? CENTRE + d * 2048 : CENTRE + d * 2047);
}

function placeKnob(raw) {
  const x = raw[0] < CENTRE ? (raw[0] - CENTRE) / 2048 : (raw[0] - CENTRE) / 2047;
  const y = raw[1] < CENTRE ? (raw[1] - CENTRE) / 2048 : (raw[1] - CENTRE) / 2047;
  const knob = $('stick-knob');
  knob.style.left = `${50 + x * 50}%`;
  knob.style.top = `${50 - y * 50}%`;
}

function updateStickText(r) {
  if (page.stick.mode === 'demo') {
    $('stick-position').textContent = 'Demo motion (the stick sweeps a circle)';
    if (r?.raw) placeKnob(r.raw);
  } else {
    const [a0, a1] = page.stick.raw;
    $('stick-position').textContent = `Held at ${a0}, ${a1} (${percentOf(a0)}, ${percentOf(a1)})`;
    placeKnob(page.stick.raw);
    for (const axis of [0, 1]) {
      const input = $(`axis${axis}`);
      if (document.activeElement !== input) input.value = String(page.stick.raw[axis]);
    }
  }
}

function setStick(a0, a1) {
  const raw = [Math.max(0, Math.min(4095, Math.round(a0))), Math.max(0, Math.min(4095, Math.round(a1)))];
  page.stick = { mode: 'held', raw };
  if (page.session) page.session.setStick(...raw);
  $('axis0').value = String(raw[0]);
  $('axis1').value = String(raw[1]);
  updateStickText();
}

function setupStick() {
  const pad = $('stick-pad');
  let dragging = null;
  const fromPointer = (e) => {
    const box = pad.getBoundingClientRect();
    const x = ((e.clientX - box.left) / box.width) * 2 - 1;
    const y = 1 - ((e.clientY - box.top) / box.height) * 2;
    setStick(rawOf(x), rawOf(y));
  };
  pad.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    dragging = e.pointerId;
    pad.setPointerCapture(e.pointerId);
    pad.focus();
    fromPointer(e);
    e.preventDefault();
  });
  pad.addEventListener('pointermove', (e) => {
    if (e.pointerId === dragging) fromPointer(e);
  });
  const release = (e) => {
    if (e.pointerId !== dragging) return;
    dragging = null;
    if ($('spring').checked) setStick(CENTRE, CENTRE);
  };
  pad.addEventListener('pointerup', release);
  pad.addEventListener('pointercancel', release);

  const held = new Set();
  pad.addEventListener('keydown', (e) => {
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] };
    if (moves[e.key]) {
      const [dx, dy] = moves[e.key];
      const [a0, a1] = page.stick.mode === 'held' ? page.stick.raw : [CENTRE, CENTRE];
      held.add(e.key);
      setStick(a0 + dx * STICK_STEP, a1 + dy * STICK_STEP);
      e.preventDefault();
    } else if (e.key === 'c' || e.key === 'C') {
      setStick(CENTRE, CENTRE);
      e.preventDefault();
    }
  });
  pad.addEventListener('keyup', (e) => {
    if (!held.delete(e.key)) return;
    if (held.size === 0 && $('spring').checked) setStick(CENTRE, CENTRE);
  });
  pad.addEventListener('blur', () => held.clear());

  for (const axis of [0, 1]) {
    $(`axis${axis}`).addEventListener('change', () => {
      const a0 = Number($('axis0').value);
      const a1 = Number($('axis1').value);
      if (Number.isFinite(a0) && Number.isFinite(a1)) setStick(a0, a1);
    });
  }
  $('centre').addEventListener('click', () => setStick(CENTRE, CENTRE));
  $('demo').addEventListener('click', () => {
    page.stick = { mode: 'demo', raw: [CENTRE, CENTRE] };
    powerCycle();
    updateStickText();
  });
}

// ----------------------------------------------------------------- faults --

function faultLabel(f) {
  return f.value ? `${f.name} ${f.value}` : f.name;
}

function renderFaults() {
  const list = $('fault-list');
  list.replaceChildren();
  if (page.faults.length === 0) {
    const li = document.createElement('li');
    li.className = 'none';
    li.textContent = 'No faults at power-on.';
    list.append(li);
  }
  page.faults.forEach((f, i) => {
    const li = document.createElement('li');
    const code = document.createElement('code');
    code.textContent = faultLabel(f);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.setAttribute('aria-label', `Remove ${faultLabel(f)}`);
    remove.addEventListener('click', () => {
      page.faults.splice(i, 1);
      renderFaults();
      $('fault-message').textContent = `Removed ${faultLabel(f)}: power-cycle to run without it.`;
    });
    li.append(code, ' ', remove);
    list.append(li);
  });
}

function faultFromForm() {
  const name = $('fault-kind').value;
  const value = name === 'crystal-missing' ? '' : $('fault-value').value.trim();
  return { name, value };
}

function setupFaults() {
  const kind = $('fault-kind');
  const showHelp = () => {
    const name = kind.value;
    $('fault-help').textContent = FAULT_HELP[name];
    $('fault-value').disabled = name === 'crystal-missing';
    $('fault-value').placeholder = FAULT_EXAMPLE[name];
    $('fault-value-label').classList.toggle('disabled', name === 'crystal-missing');
  };
  kind.addEventListener('change', showHelp);
  showHelp();
  $('fault-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const f = faultFromForm();
    if (f.name !== 'crystal-missing' && !f.value) {
      $('fault-message').textContent = `Give ${f.name} a value, for example ${FAULT_EXAMPLE[f.name]}.`;
      return;
    }
    page.faults.push(f);
    renderFaults();
    $('fault-message').textContent = `${faultLabel(f)} is set for power-on: power-cycle to apply it.`;
  });
  $('fault-inject').addEventListener('click', () => {
    const f = faultFromForm();
    try {
      page.session.inject(f.name, f.value);
      $('fault-message').textContent = `Injected ${faultLabel(f)}.`;
    } catch (e) {
      $('fault-message').textContent = `Not injected: ${errorText(e)}`;
    }
    page.dirty = true;
  });
  renderFaults();
}

// -------------------------------------------------------------- scenarios --

// The picture names a scenario's expectations compare the panel with.
export function pictureNames(text) {
  const names = new Set();
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.replace(/#.*$/, '');
    const m = /^\s*expect\s+.*?\bpng\s+(\S+)/.exec(line);
    if (m) names.add(m[1]);
  }
  return [...names];
}

async function pictureFor(name, bundled) {
  const base = name.split('/').pop();
  const file = page.files.get(base);
  if (file) return file;
  const response = await fetch(`scenarios/${encodeURI(name)}`);
  if (!response.ok) return null;
  return response.blob();
}

function byteLength(text) {
  return new TextEncoder().encode(text).length;
}

// Runs a scenario in a fresh session; returns its outcome, or throws with the engine's message.
async function runScenarioText(text, name) {
  if (byteLength(text) > MAX_SCENARIO_BYTES) throw new Error(`The scenario is larger than ${MAX_SCENARIO_BYTES / 1024} KB: it is refused.`);
  const pictures = [];
  for (const picture of pictureNames(text)) {
    const blob = await pictureFor(picture);
    if (!blob) continue; // the engine names the missing picture
    if (blob.size > MAX_PICTURE_BYTES) throw new Error(`The picture ${picture} is larger than ${MAX_PICTURE_BYTES / 1024} KB: it is refused.`);
    try {
      pictures.push({ name: picture, ...(await decodeGrey(blob)) });
    } catch {
      throw new Error(`The picture ${picture} is not an image the browser can read.`);
    }
  }
  setRunning(false);
  const s = page.engine.open();
  page.session = s;
  try {
    for (const p of pictures) s.addPicture(p.name, p.grey, p.width, p.height);
    startRecording(s);
    return s.runScenario(text, name);
  } finally {
    afterPowerOn();
  }
}

function frameCanvas(bits, label) {
  const frame = new Uint8Array(8192);
  for (let i = 0; i < frame.length; i++) frame[i] = bits.charCodeAt(i) === 49 ? 255 : 0;
  const canvas = document.createElement('canvas');
  canvas.width = 128;
  canvas.height = 64;
  canvas.className = 'thumb';
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', label);
  canvas.getContext('2d').putImageData(new ImageData(glassPixels(frame, 1), 128, 64), 0, 0);
  return canvas;
}

function showScenarioResult(result) {
  const met = result.expectations.filter((e) => e.passed).length;
  const total = result.expectations.length;
  const outcome = $('scenario-outcome');
  outcome.className = `outcome ${result.passed ? 'pass' : 'fail'}`;
  outcome.textContent =
    `${result.passed ? 'Passed' : 'Failed'}: ${met} of ${total} expectations met` +
    `${result.error ? `; ${result.error}` : ''} (talvik-sim would exit with status ${result.passed ? 0 : 3}).`;
  const body = $('scenario-table').tBodies[0];
  body.replaceChildren();
  for (const e of result.expectations) {
    const tr = document.createElement('tr');
    tr.className = e.passed ? 'pass' : 'fail';
    const cells = [String(e.line), e.source, e.passed ? 'met' : 'FAILED', e.expected ?? '', e.found ?? '', atText(e)];
    for (const [i, text] of cells.entries()) {
      const td = document.createElement('td');
      if (i === 1) {
        const code = document.createElement('code');
        code.textContent = text;
        td.append(code);
      } else {
        td.textContent = text;
      }
      tr.append(td);
    }
    const panel = document.createElement('td');
    // The panel of that moment, where the expectation looks at it or failed.
    if (e.frame && (!e.passed || /^expect\s+\S+(\s+\S+)?\s+(png|text)\b/.test(e.source))) {
      panel.append(frameCanvas(e.frame, `The panel at line ${e.line}`));
    }
    tr.append(panel);
    body.append(tr);
  }
  $('scenario-summary').textContent = result.summary ?? '';
  $('scenario-result').hidden = false;
}

function atText(e) {
  const parts = [];
  if (e.passes !== undefined && e.passes !== null) parts.push(`${e.passes} passes`);
  if (Number.isFinite(e.at_ms)) parts.push(`${e.at_ms.toFixed(3)} ms`);
  return parts.join(', ');
}

async function runScenarioFromPage() {
  const text = $('scenario-text').value;
  const name = page.scenarioName || 'scenario';
  $('scenario-message').textContent = '';
  $('scenario-run').disabled = true;
  $('scenario-outcome').textContent = 'Running…';
  await new Promise((r) => setTimeout(r, 0)); // let the page show it
  try {
    const result = await runScenarioText(text, name);
    page.scenario = { name, text, bundled: page.scenarioBundled ?? null };
    showScenarioResult(result);
    return result;
  } catch (e) {
    $('scenario-result').hidden = true;
    $('scenario-message').textContent = e instanceof SessionError ? `The scenario is not valid: ${e.message}` : errorText(e);
    // The page goes on with its own board.
    powerCycle();
    setRunning(true);
    return null;
  } finally {
    $('scenario-run').disabled = false;
    page.dirty = true;
  }
}

async function loadBundled(file) {
  const response = await fetch(`scenarios/${encodeURI(file)}`);
  if (!response.ok) throw new Error(`cannot load scenarios/${file} (HTTP ${response.status})`);
  $('scenario-text').value = await response.text();
  page.scenarioName = file;
  page.scenarioBundled = file;
}

async function setupScenarios() {
  try {
    const response = await fetch('scenario-list.json');
    page.scenarios = response.ok ? await response.json() : [];
  } catch {
    page.scenarios = [];
  }
  const select = $('scenario-select');
  for (const s of page.scenarios) {
    const option = document.createElement('option');
    option.value = s.file;
    option.textContent = `${s.file.replace(/\.scenario$/, '')}: ${s.title}`;
    select.append(option);
  }
  select.addEventListener('change', async () => {
    if (!select.value) return;
    try {
      await loadBundled(select.value);
      $('scenario-message').textContent = '';
    } catch (e) {
      $('scenario-message').textContent = errorText(e);
    }
  });
  $('scenario-file').addEventListener('change', async () => {
    const files = [...$('scenario-file').files];
    page.files = new Map(files.filter((f) => /\.png$/i.test(f.name)).map((f) => [f.name, f]));
    const scenario = files.find((f) => !/\.png$/i.test(f.name));
    $('scenario-message').textContent = '';
    if (!scenario) return;
    if (scenario.size > MAX_SCENARIO_BYTES) {
      $('scenario-message').textContent = `${scenario.name} is larger than ${MAX_SCENARIO_BYTES / 1024} KB: it is refused.`;
      return;
    }
    $('scenario-text').value = await scenario.text();
    page.scenarioName = scenario.name;
    page.scenarioBundled = null;
    select.value = '';
  });
  $('scenario-text').addEventListener('input', () => {
    page.scenarioBundled = null;
    if (!page.scenarioName) page.scenarioName = 'pasted.scenario';
    select.value = '';
  });
  $('scenario-run').addEventListener('click', runScenarioFromPage);
}

// ------------------------------------------------------------------- wire --

function renderWire() {
  const rows = page.decoder.last();
  const html = [];
  for (let i = rows.length - 1; i >= 0; i--) {
    const r = rows[i];
    html.push(
      `<tr class="${r.kind}"><td>${r.atMs.toFixed(6)}</td><td>${r.dc === null ? '' : r.dc ? 'data' : 'cmd'}</td>` +
        `<td><code>${hexBytes(r.bytes)}</code></td><td>${escapeHtml(r.text)}</td></tr>`,
    );
  }
  $('wire-table').tBodies[0].innerHTML = html.join('');
}

function setupWire() {
  const details = $('wire-details');
  details.addEventListener('toggle', () => {
    page.wireOpen = details.open;
    if (details.open) {
      // Decoding starts with what the engine still holds.
      page.decoder.reset();
      drainWire();
      renderWire();
    }
  });
}

// -------------------------------------------------------------- downloads --

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// The recorded file; a record still open is closed, with a note.
function recordedFile(path) {
  const s = page.session;
  if (!page.recording) return { bytes: null, note: '' };
  let note = '';
  if (s.passes() < RECORD_PASSES) {
    s.closeRecords();
    note = ` The recording was closed after ${s.passes()} passes, before pass ${RECORD_PASSES}.`;
  }
  let bytes;
  try {
    bytes = s.engine.module.FS.readFile(path);
  } catch {
    bytes = null;
  }
  return { bytes, note };
}

function setupDownloads() {
  $('record-passes').textContent = String(RECORD_PASSES);
  $('dl-png').addEventListener('click', async () => {
    const blob = await framePng(page.session.frame());
    download(blob, `talvik-pass-${String(page.session.passes()).padStart(6, '0')}.png`);
    $('download-message').textContent = 'Panel PNG saved.';
  });
  for (const [id, path, name, type] of [
    ['dl-wire', WIRE_TEXT_PATH, 'talvik-wire.txt', 'text/plain'],
    ['dl-vcd', VCD_PATH, 'talvik-wire.vcd', 'text/plain'],
  ]) {
    $(id).addEventListener('click', () => {
      const { bytes, note } = recordedFile(path);
      if (!bytes) {
        $('download-message').textContent = page.recording
          ? 'Nothing was recorded.'
          : 'Nothing was recorded since this power-on: tick "Record the panel bus" and power-cycle.';
        return;
      }
      download(new Blob([bytes], { type }), name);
      $('download-message').textContent = `${name}: ${bytes.length} bytes.${note}`;
    });
  }
}

// ------------------------------------------------------------------- link --

// The page's state as a URL hash: stick, faults and scenario.
function linkHash() {
  const q = new URLSearchParams();
  if (page.stick.mode === 'held') q.set('stick', page.stick.raw.join(','));
  for (const f of page.faults) q.append('fault', faultLabel(f));
  if (page.scenario) {
    if (page.scenario.bundled && page.scenario.text === $('scenario-text').value) q.set('scenario', page.scenario.bundled);
    else q.set('scenario-text', toBase64Url(page.scenario.text));
  }
  if (page.speed !== 1) q.set('speed', page.speed === Infinity ? 'max' : String(page.speed));
  return q.toString();
}

function toBase64Url(text) {
  let binary = '';
  for (const b of new TextEncoder().encode(text)) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

// Reads a link's hash into the page's settings; returns the scenario to run, if any, and messages.
function readHash(hash) {
  const q = new URLSearchParams(hash.replace(/^#/, ''));
  const messages = [];
  const stick = q.get('stick');
  if (stick !== null) {
    const m = /^(\d{1,4}),(\d{1,4})$/.exec(stick);
    if (m && Number(m[1]) <= 4095 && Number(m[2]) <= 4095) {
      page.stick = { mode: 'held', raw: [Number(m[1]), Number(m[2])] };
      $('spring').checked = false; // a link's stick stays where it was put
    } else {
      messages.push(`The link's stick "${stick}" is not two readings 0..4095.`);
    }
  }
  page.faults = [];
  for (const f of q.getAll('fault')) {
    const [name, ...rest] = f.split(' ');
    if (FAULTS.includes(name)) page.faults.push({ name, value: rest.join(' ') });
    else messages.push(`The link's fault "${f}" is not one the page knows.`);
  }
  const speed = q.get('speed');
  if (speed === 'max') page.speed = Infinity;
  else if (speed === '10') page.speed = 10;
  $('speed').value = page.speed === Infinity ? 'max' : String(page.speed);
  let scenario = null;
  if (q.has('scenario')) scenario = { bundled: q.get('scenario') };
  else if (q.has('scenario-text')) {
    try {
      scenario = { text: fromBase64Url(q.get('scenario-text')) };
    } catch {
      messages.push("The link's scenario text cannot be read.");
    }
  }
  if (q.get('tab') === 'flight') selectTab('flight');
  return { scenario, messages };
}

async function applyLinkScenario(scenario) {
  if (!scenario) return;
  if (scenario.bundled) {
    if (!page.scenarios.some((s) => s.file === scenario.bundled)) {
      $('scenario-message').textContent = `The link's scenario ${scenario.bundled} is not among the examples.`;
      return;
    }
    $('scenario-select').value = scenario.bundled;
    await loadBundled(scenario.bundled);
  } else {
    $('scenario-text').value = scenario.text;
    page.scenarioName = 'linked.scenario';
    page.scenarioBundled = null;
  }
  await runScenarioFromPage();
}

function setupLink() {
  $('link-make').addEventListener('click', () => {
    const hash = linkHash();
    history.replaceState(null, '', hash ? `#${hash}` : location.pathname + location.search);
    $('link').value = location.href;
    $('link').select();
  });
  $('link-copy').addEventListener('click', async () => {
    if (!$('link').value) $('link-make').click();
    try {
      await navigator.clipboard.writeText($('link').value);
      $('download-message').textContent = '';
    } catch {
      $('link').select(); // the browser refused: the text is selected for Ctrl+C
    }
  });
}

// ----------------------------------------------------------------- flight --

const flight = { engine: null, loading: null, busy: false };

async function flightEngine() {
  if (!flight.loading) flight.loading = loadEngine('skelmar').then((e) => (flight.engine = e));
  return flight.loading;
}

// Powers the flight board on and runs it for `ms`: the fraction of a
// millisecond first, then whole milliseconds in slices, so the slices add up
// to the time asked for exactly; returns the summary.
async function runFlight(ms, fault) {
  const engine = await flightEngine();
  const s = engine.open();
  if (fault) s.setFault('fail-init', fault);
  s.powerOn();
  const fraction = ms - Math.floor(ms);
  if (fraction > 0) s.runFor(fraction);
  let left = Math.floor(ms);
  while (left > 0) {
    const t0 = performance.now();
    const chunk = Math.min(left, flight.chunk ?? 10);
    s.runFor(chunk);
    left -= chunk;
    const spent = performance.now() - t0;
    flight.chunk = Math.max(1, Math.min(1000000, Math.floor((chunk * SLICE_MS) / Math.max(spent, 0.1))));
    if (left > 0 && spent > 0) {
      $('flight-message').textContent = `Running: ${fixed(s.nowMs(), 3)} of ${ms} ms`;
      await new Promise((r) => setTimeout(r, 0));
    }
  }
  return { summary: s.summary(), state: s.state(), readouts: s.readouts() };
}

function setupFlight() {
  $('flight-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    if (flight.busy) return;
    const ms = Number($('flight-duration').value);
    if (!(ms >= 0.001 && ms <= 1e7)) {
      $('flight-message').textContent = 'The time to run must be from 0.001 to 10,000,000 ms.';
      return;
    }
    const call = $('flight-call').value;
    const fault = call ? `${call}=${$('flight-status').value}` : '';
    flight.busy = true;
    $('flight-run').disabled = true;
    $('flight-message').textContent = flight.engine ? 'Running…' : 'Loading the flight-board engine…';
    try {
      const r = await runFlight(ms, fault);
      $('flight-summary').textContent = r.summary;
      const expected = r.state === 'running' || r.state === 'idle' ? 0 : 3;
      $('flight-message').textContent = `Done${fault ? ` with fail-init ${fault}` : ''}: skelmar-sim would exit with status ${expected}.`;
    } catch (err) {
      $('flight-message').textContent = `The flight board did not run: ${errorText(err)}`;
    } finally {
      flight.busy = false;
      $('flight-run').disabled = false;
    }
  });
}

// ------------------------------------------------------------------- tabs --

function selectTab(name) {
  for (const [tab, panel] of [
    ['tab-transmitter', 'transmitter'],
    ['tab-flight', 'flight'],
  ]) {
    const on = panel === name;
    $(tab).setAttribute('aria-selected', String(on));
    $(tab).tabIndex = on ? 0 : -1;
    $(panel).hidden = !on;
  }
  if (name === 'flight') flightEngine().catch((e) => ($('flight-message').textContent = `Cannot load the flight-board engine: ${errorText(e)}`));
}

function setupTabs() {
  const tabs = [$('tab-transmitter'), $('tab-flight')];
  const names = ['transmitter', 'flight'];
  tabs.forEach((tab, i) => {
    tab.addEventListener('click', () => selectTab(names[i]));
    tab.addEventListener('keydown', (e) => {
      const d = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
      if (!d) return;
      const next = (i + d + tabs.length) % tabs.length;
      selectTab(names[next]);
      tabs[next].focus();
      e.preventDefault();
    });
  });
}

// ---------------------------------------------------------------- startup --

function setupControls() {
  $('run').addEventListener('click', () => setRunning(!page.running));
  $('step').addEventListener('click', stepPass);
  $('speed').addEventListener('change', () => {
    const v = $('speed').value;
    page.speed = v === 'max' ? Infinity : Number(v);
    page.passesPerCall = 1;
    rebase();
    schedule();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.hidden || !page.running) return;
    rebase();
    schedule();
  });
  $('power').addEventListener('click', () => {
    powerCycle();
    schedule();
  });
  // Space and '.' as in talvik-sim -i, where no text field has the focus.
  document.addEventListener('keydown', (e) => {
    const t = e.target;
    if (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || t instanceof HTMLSelectElement) return;
    if (t instanceof HTMLButtonElement || $('transmitter').hidden || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === '.') {
      stepPass();
      e.preventDefault();
    } else if (e.key === ' ' && t === $('stick-pad')) {
      setRunning(!page.running);
      e.preventDefault();
    }
  });
}

// The test hook: small and synchronous where it can be.
function exposeHook() {
  window.rcPage = {
    ready: () => page.ready,
    firstFrameMs: () => page.firstFrameMs,
    pause: () => setRunning(false),
    resume: () => setRunning(true),
    running: () => page.running,
    // Power-cycles with the given stick (raw pair, or null for the demo motion), faults and recording.
    powerCycle: ({ stick = null, faults = [], record = false } = {}) => {
      $('record').checked = record;
      page.stick = stick ? { mode: 'held', raw: stick } : { mode: 'demo', raw: [CENTRE, CENTRE] };
      page.faults = faults.map((f) => (typeof f === 'string' ? { name: f.split(' ')[0], value: f.split(' ').slice(1).join(' ') } : f));
      const messages = powerCycle();
      updateStickText();
      return messages;
    },
    runPasses: (n) => {
      setRunning(false);
      const done = page.session.runPasses(n);
      if (page.wireOpen) drainWire();
      page.dirty = true;
      return done;
    },
    runFor: (ms) => {
      setRunning(false);
      page.session.runFor(ms);
      page.dirty = true;
    },
    // Redraws now; resolves once the canvas shows the frame.
    redraw: () => {
      drawFrame($('panel'), page.session.frame());
      updateText(true);
      return true;
    },
    frame: () => Array.from(page.session.frame()),
    // The panel PNG the download button saves, as base64.
    panelPng: async () => {
      const bytes = new Uint8Array(await (await framePng(page.session.frame())).arrayBuffer());
      let binary = '';
      for (const b of bytes) binary += String.fromCharCode(b);
      return btoa(binary);
    },
    canvasPixels: () => Array.from($('panel').getContext('2d').getImageData(0, 0, 128, 64).data),
    readouts: () => page.session.readouts(),
    state: () => page.session.state(),
    report: () => page.session.report(),
    summary: () => page.session.summary(),
    passes: () => page.session.passes(),
    nowMs: () => page.session.nowMs(),
    memoryBytes: () => page.engine.memoryBytes(),
    // The recorded wire text (or VCD): its SHA-256 and size, with times left out when asked.
    recordDigest: async (which = 'wire', { withoutTimes = false } = {}) => {
      const { bytes } = recordedFile(which === 'vcd' ? VCD_PATH : WIRE_TEXT_PATH);
      if (!bytes) return null;
      let data = bytes;
      if (withoutTimes) data = new TextEncoder().encode(stripTimes(new TextDecoder().decode(bytes)));
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', data));
      return { sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''), bytes: data.length };
    },
    recordText: (which = 'wire', { withoutTimes = false } = {}) => {
      const { bytes } = recordedFile(which === 'vcd' ? VCD_PATH : WIRE_TEXT_PATH);
      if (!bytes) return null;
      const text = new TextDecoder().decode(bytes);
      return withoutTimes ? stripTimes(text) : text;
    },
    runScenario: (text, name = 'scenario') => runScenarioText(text, name),
    linkHash: () => linkHash(),
    wireRows: () => page.decoder.last(),
    flight: async (ms, fault = '') => runFlight(ms, fault),
  };
}

// The wire text without the time column (the emulator's times differ).
export function stripTimes(text) {
  return text.replace(/^[0-9.]+ /gm, '');
}

async function main() {
  setupTabs();
  setupControls();
  setupStick();
  setupFaults();
  setupWire();
  setupDownloads();
  setupLink();
  setupFlight();
  exposeHook();
  const link = readHash(location.hash);
  const scenariosLoaded = setupScenarios();
  try {
    page.engine = await loadEngine('talvik');
    useArgumentCounts((command) => page.engine.module._rc_panel_command_arguments(command));
  } catch (e) {
    $('load-status').textContent = `The engine could not be loaded: ${errorText(e)}. Serve the site over http(s) with its .wasm files.`;
    $('load-status').classList.add('error');
    page.readyReject(e);
    return;
  }
  powerCycle();
  if (page.stick.mode === 'held') setStick(...page.stick.raw);
  $('fault-message').textContent = [...link.messages, $('fault-message').textContent].filter(Boolean).join(' ');
  $('load-status').textContent = '';
  $('load-status').hidden = true;
  requestAnimationFrame(draw);
  setRunning(true);
  await scenariosLoaded;
  await applyLinkScenario(link.scenario);
  window.addEventListener('hashchange', async () => {
    const next = readHash(location.hash);
    powerCycle();
    setRunning(true);
    await applyLinkScenario(next.scenario);
  });
}

main();
