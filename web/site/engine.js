// The engine's C interface (session/c_api.h) seen from JavaScript: one
// Session object per open rc_session, strings in and out through the
// module's heap, 64-bit counts as BigInt (the module is built with
// WASM_BIGINT) and wire events read from their C layout.

export const PANEL_WIDTH = 128;
export const PANEL_HEIGHT = 64;
export const FRAME_BYTES = PANEL_WIDTH * PANEL_HEIGHT;

// struct rc_wire_event on wasm32, little endian:
// double at_ms @0; uint8 is_byte @8, value @9, dc @10, failed @11, port @12, level @13; uint16 pins @14.
export const WIRE_EVENT_BYTES = 16;

const OK = 0;

// Loads a classic script once (the engines are emscripten MODULARIZE builds
// that define a global factory function).
const scripts = new Map();
function loadScript(url) {
  if (!scripts.has(url)) {
    scripts.set(
      url,
      new Promise((resolve, reject) => {
        const tag = document.createElement('script');
        tag.src = url;
        tag.async = true;
        tag.onload = () => resolve();
        tag.onerror = () => reject(new Error(`cannot load ${url}`));
        document.head.appendChild(tag);
      }),
    );
  }
  return scripts.get(url);
}

// Loads an engine: 'talvik' (the transmitter) or 'skelmar' (the flight board).
export async function loadEngine(which) {
  const names = {
    talvik: ['talvik-engine.js', 'createTalvikEngine'],
    skelmar: ['skelmar-engine.js', 'createSkelmarEngine'],
  };
  const [url, factory] = names[which];
  await loadScript(url);
  if (typeof globalThis[factory] !== 'function') throw new Error(`${url} does not define ${factory}()`);
  const module = await globalThis[factory]({
    // The engine prints nothing in normal use; anything it does print goes to the console.
    print: (text) => console.log(`[${which}] ${text}`),
    printErr: (text) => console.warn(`[${which}] ${text}`),
  });
  return new Engine(module, which);
}

export class Engine {
  constructor(module, name) {
    this.module = module;
    this.name = name;
    this.session = null;
  }

  // The engine's linear memory in bytes (it grows, never shrinks).
  memoryBytes() {
    return this.module.HEAPU8.buffer.byteLength;
  }

  // Opens the one session the module allows, closing any open one first.
  open() {
    if (this.session) this.session.close();
    const handle = this.module._rc_session_open();
    if (!handle) throw new Error('the engine refused to open a session (one is already open)');
    this.session = new Session(this, handle);
    return this.session;
  }
}

export class SessionError extends Error {
  constructor(call, status, message) {
    super(message || `${call} failed`);
    this.call = call;
    this.status = status; // 1: bad input, 2: refused
  }
}

export class Session {
  constructor(engine, handle) {
    this.engine = engine;
    this.m = engine.module;
    this.handle = handle;
    this.eventCapacity = 4096;
    this.eventBuffer = this.m._malloc(this.eventCapacity * WIRE_EVENT_BYTES);
    if (!this.eventBuffer) throw new Error('the engine is out of memory');
  }

  close() {
    if (!this.handle) return;
    this.m._free(this.eventBuffer);
    this.m._rc_session_close(this.handle);
    this.handle = 0;
    if (this.engine.session === this) this.engine.session = null;
  }

  // Calls `fn` with the given strings copied into the heap as C strings.
  withStrings(strings, fn) {
    const pointers = [];
    try {
      for (const s of strings) {
        if (s === null || s === undefined) {
          pointers.push(0);
          continue;
        }
        const size = this.m.lengthBytesUTF8(s) + 1;
        const p = this.m._malloc(size);
        if (!p) throw new Error('the engine is out of memory');
        this.m.stringToUTF8(s, p, size);
        pointers.push(p);
      }
      return fn(...pointers);
    } finally {
      for (const p of pointers) if (p) this.m._free(p);
    }
  }

  text(pointer) {
    return pointer ? this.m.UTF8ToString(pointer) : null;
  }

  error() {
    return this.text(this.m._rc_session_error(this.handle)) || '';
  }

  check(call, status) {
    if (status !== OK) throw new SessionError(call, status, this.error());
  }

  board() {
    return this.text(this.m._rc_session_board(this.handle));
  }

  setFault(fault, value = '') {
    this.check('set fault', this.withStrings([fault, value], (f, v) => this.m._rc_session_set_fault(this.handle, f, v)));
  }

  inject(fault, value = '') {
    this.check('inject', this.withStrings([fault, value], (f, v) => this.m._rc_session_inject(this.handle, f, v)));
  }

  setScript(script) {
    this.check('stick script', this.withStrings([script], (s) => this.m._rc_session_set_script(this.handle, s)));
  }

  // A call that runs the firmware returns to JavaScript before its value is
  // known (the firmware's fiber is switched to by Asyncify), so its outcome
  // is read afterwards: the error text, empty when the call succeeded.
  afterRun(call) {
    const error = this.error();
    if (error) throw new SessionError(call, 2, error);
  }

  powerOn() {
    this.m._rc_session_power_on(this.handle);
    this.afterRun('power-on');
  }

  // Runs up to `count` passes (fewer when the firmware stops passing); returns the passes run.
  runPasses(count) {
    const before = this.passes();
    this.m._rc_session_run_passes(this.handle, count);
    this.afterRun('run');
    return this.passes() - before;
  }

  runFor(ms) {
    this.m._rc_session_run_for(this.handle, ms);
    this.afterRun('run');
  }

  setStick(axis0, axis1) {
    this.check('stick', this.m._rc_session_set_stick(this.handle, axis0, axis1));
  }

  passes() {
    return Number(this.m._rc_session_passes(this.handle));
  }

  nowMs() {
    return this.m._rc_session_now_ms(this.handle);
  }

  // The panel now: a copy of its 8192 light levels, row-major.
  frame() {
    const p = this.m._rc_session_frame(this.handle);
    if (!p) return new Uint8Array(FRAME_BYTES);
    return this.m.HEAPU8.slice(p, p + FRAME_BYTES);
  }

  // Moves the wire events recorded since the last call to `sink(view, offset, count)`
  // batch by batch: `view` is a DataView of the heap, each event WIRE_EVENT_BYTES long.
  takeWireEvents(sink) {
    let total = 0;
    for (;;) {
      const n = this.m._rc_session_take_wire_events(this.handle, this.eventBuffer, this.eventCapacity);
      if (n === 0) break;
      sink(new DataView(this.m.HEAPU8.buffer), this.eventBuffer, n);
      total += n;
      if (n < this.eventCapacity) break;
    }
    return total;
  }

  state() {
    return this.text(this.m._rc_session_state(this.handle));
  }

  report() {
    return this.text(this.m._rc_session_report(this.handle));
  }

  summary() {
    return this.text(this.m._rc_session_summary(this.handle));
  }

  readouts() {
    return JSON.parse(this.text(this.m._rc_session_readouts(this.handle)));
  }

  record(wireTextPath, vcdPath, maxPasses) {
    this.check(
      'record',
      this.withStrings([wireTextPath, vcdPath], (w, v) => this.m._rc_session_record(this.handle, w, v, BigInt(maxPasses))),
    );
  }

  closeRecords() {
    this.check('close records', this.m._rc_session_close_records(this.handle));
  }

  addPicture(name, grey, width, height) {
    const p = this.m._malloc(Math.max(1, grey.length));
    if (!p) throw new Error('the engine is out of memory');
    try {
      this.m.HEAPU8.set(grey, p);
      this.check(
        `picture ${name}`,
        this.withStrings([name], (n) => this.m._rc_session_add_picture(this.handle, n, p, width, height)),
      );
    } finally {
      this.m._free(p);
    }
  }

  // Runs a scenario from power-on; returns its outcome, or throws a
  // SessionError with the engine's message for a malformed scenario.
  runScenario(text, name) {
    this.withStrings([text, name], (t, n) => this.m._rc_session_run_scenario(this.handle, t, n));
    const error = this.error();
    if (error) throw new SessionError('scenario', 1, error);
    return JSON.parse(this.text(this.m._rc_session_outcome(this.handle)));
  }

  readFile(path) {
    try {
      return this.m.FS.readFile(path, { encoding: 'utf8' });
    } catch {
      return null;
    }
  }

  removeFile(path) {
    try {
      this.m.FS.unlink(path);
    } catch {
      // not there
    }
  }
}

// Reads one wire event from the heap.
export function readWireEvent(view, at) {
  return {
    atMs: view.getFloat64(at, true),
    isByte: view.getUint8(at + 8) !== 0,
    value: view.getUint8(at + 9),
    dc: view.getUint8(at + 10),
    failed: view.getUint8(at + 11),
    port: view.getUint8(at + 12),
    level: view.getUint8(at + 13),
    pins: view.getUint16(at + 14, true),
  };
}
