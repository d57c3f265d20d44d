// Decodes the panel bus as the SSD1306 reads it: bytes with D/C low are
// commands, and a command's argument bytes belong to it; bytes with D/C high
// are display RAM data. Pin writes on the bus's control lines are named.
// The decoder is fed every event in order (its state runs across calls) and
// keeps only the last `keep` entries.

const HAL_STATUS = ['HAL_OK', 'HAL_ERROR', 'HAL_BUSY', 'HAL_TIMEOUT'];

// The argument bytes that follow a command, as the engine's panel model
// reads them (rc_panel_command_arguments); none until an engine is loaded.
let argumentCount = () => 0;
export function useArgumentCounts(count) {
  argumentCount = count;
}

const hex = (b) => b.toString(16).toUpperCase().padStart(2, '0');

// What a command with its arguments does, in words.
export function describeCommand(command, args) {
  const a = args;
  if (command <= 0x0f) return `lower column nibble ${command} (page mode column start)`;
  if (command <= 0x1f) return `upper column nibble ${command & 0x0f} (page mode column start)`;
  if (command >= 0x40 && command <= 0x7f) return `display start line ${command & 0x3f}`;
  if (command >= 0xb0 && command <= 0xb7) return `page start ${command & 0x07} (page mode)`;
  switch (command) {
    case 0x20: {
      const modes = ['horizontal', 'vertical', 'page', 'invalid'];
      return `memory addressing mode: ${modes[a[0] & 0x03]}`;
    }
    case 0x21:
      return `column address ${a[0] & 0x7f} to ${a[1] & 0x7f}`;
    case 0x22:
      return `page address ${a[0] & 0x07} to ${a[1] & 0x07}`;
    case 0x26:
    case 0x27:
      return `${command === 0x26 ? 'right' : 'left'} horizontal scroll: pages ${a[1] & 7} to ${a[3] & 7}, interval code ${a[2] & 7}`;
    case 0x29:
    case 0x2a:
      return `vertical and ${command === 0x29 ? 'right' : 'left'} horizontal scroll: pages ${a[1] & 7} to ${a[3] & 7}, interval code ${a[2] & 7}, vertical offset ${a[4] & 0x3f}`;
    case 0x2e:
      return 'deactivate scroll';
    case 0x2f:
      return 'activate scroll';
    case 0x81:
      return `contrast ${a[0]}`;
    case 0x8d:
      return `charge pump ${a[0] & 0x04 ? 'enabled' : 'disabled'}`;
    case 0xa0:
      return 'segment remap off (column 0 on SEG0)';
    case 0xa1:
      return 'segment remap on (column 127 on SEG0)';
    case 0xa3:
      return `vertical scroll area: ${a[0] & 0x3f} fixed rows, ${a[1] & 0x7f} scrolling rows`;
    case 0xa4:
      return 'display follows RAM';
    case 0xa5:
      return 'entire display on (RAM ignored)';
    case 0xa6:
      return 'normal display';
    case 0xa7:
      return 'inverse display';
    case 0xa8:
      return `multiplex ratio ${(a[0] & 0x3f) + 1}`;
    case 0xae:
      return 'display off (sleep)';
    case 0xaf:
      return 'display on';
    case 0xc0:
      return 'COM scan COM0 to COM[N-1]';
    case 0xc8:
      return 'COM scan COM[N-1] to COM0 (remapped)';
    case 0xd3:
      return `display offset ${a[0] & 0x3f}`;
    case 0xd5:
      return `clock divide ratio ${(a[0] & 0x0f) + 1}, oscillator frequency ${a[0] >> 4}`;
    case 0xd9:
      return `pre-charge phase 1: ${a[0] & 0x0f} clocks, phase 2: ${a[0] >> 4} clocks`;
    case 0xda:
      return `COM pins: ${a[0] & 0x10 ? 'alternative' : 'sequential'}, left/right remap ${a[0] & 0x20 ? 'on' : 'off'}`;
    case 0xdb:
      return `VCOMH deselect level 0x${hex(a[0])}`;
    case 0xe3:
      return 'no operation';
    default:
      return 'not an SSD1306 command';
  }
}

// The panel bus's pins on port B (the transmitter's wiring).
const PIN_NAMES = { 1: { 12: 'D/C', 14: 'RES' } };

export function describePins(port, pins, level) {
  const names = [];
  for (let pin = 0; pin < 16; pin++) {
    if (!(pins & (1 << pin))) continue;
    const label = PIN_NAMES[port]?.[pin];
    names.push(`P${String.fromCharCode(65 + port)}${pin}${label ? ` (${label})` : ''}`);
  }
  return `${names.join(', ')} ${level ? 'high' : 'low'}`;
}

const DATA_RUN_LIMIT = 128;
const DC_PIN = 1 << 12; // PB12
const RES_PIN = 1 << 14; // PB14

export class WireDecoder {
  constructor(keep = 200) {
    this.keep = keep;
    this.entries = [];
    this.pending = null; // a command waiting for its argument bytes
    this.dataRun = null; // consecutive data bytes, one entry
    this.res = 1; // the reset line's level as last written
    this.counted = 0;
  }

  reset() {
    this.entries = [];
    this.pending = null;
    this.dataRun = null;
    this.res = 1;
    this.counted = 0;
  }

  push(entry) {
    this.entries.push(entry);
    if (this.entries.length > this.keep * 2) this.entries.splice(0, this.entries.length - this.keep);
  }

  last() {
    return this.entries.slice(-this.keep);
  }

  // One event (see engine.js readWireEvent).
  feed(e) {
    this.counted++;
    if (!e.isByte) {
      // The driver writes D/C before every byte; the bytes' D/C column says its level.
      if (e.port === 1 && e.pins === DC_PIN) return;
      this.dataRun = null;
      if (e.port === 1 && e.pins & RES_PIN) {
        this.res = e.level;
        if (!e.level) this.pending = null; // reset clears a half-sent command
      }
      this.push({ atMs: e.atMs, kind: 'pin', bytes: [], dc: null, text: describePins(e.port, e.pins, e.level) });
      return;
    }
    if (e.failed) {
      // A failed transfer put nothing on the bus: the panel never saw it.
      this.dataRun = null;
      this.push({
        atMs: e.atMs,
        kind: 'failed',
        bytes: [e.value],
        dc: e.dc,
        text: `transfer failed (${HAL_STATUS[e.failed] ?? `status ${e.failed}`}): not received`,
      });
      return;
    }
    if (e.dc) {
      if (this.pending) {
        this.pending.entry.text += ' (incomplete: data came before its arguments)';
        this.pending = null;
      }
      if (this.dataRun && this.dataRun.bytes.length < DATA_RUN_LIMIT) {
        this.dataRun.bytes.push(e.value);
        this.dataRun.text = `display RAM data, ${this.dataRun.bytes.length} bytes`;
        return;
      }
      this.dataRun = { atMs: e.atMs, kind: 'data', bytes: [e.value], dc: 1, text: 'display RAM data, 1 byte' };
      this.push(this.dataRun);
      return;
    }
    this.dataRun = null;
    if (this.pending) {
      const p = this.pending;
      p.entry.bytes.push(e.value);
      p.args.push(e.value);
      if (p.args.length === p.need) {
        p.entry.text = describeCommand(p.command, p.args);
        this.pending = null;
      }
      return;
    }
    const need = argumentCount(e.value);
    const entry = { atMs: e.atMs, kind: 'command', bytes: [e.value], dc: 0, text: '' };
    if (need > 0) {
      entry.text = `command 0x${hex(e.value)}, waiting for ${need} argument byte${need > 1 ? 's' : ''}`;
      this.pending = { command: e.value, need, args: [], entry };
    } else {
      entry.text = describeCommand(e.value, []);
    }
    this.push(entry);
  }
}

export function hexBytes(bytes, max = 16) {
  const shown = bytes.slice(0, max).map(hex).join(' ');
  return bytes.length > max ? `${shown} …` : shown;
}
