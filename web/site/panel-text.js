// The numbers the transmitter's main loop draws, as text: the same cells as
// the display driver's ShowNum and Showdecimal fill for the stick values
// (Talvik/Core/Src/main.cpp), for a reader who cannot see the canvas.

const f32 = Math.fround;

// ShowNum of a stick value's magnitude, truncated toward zero, in `len` digits.
export function shownNumber(value, len = 4) {
  const magnitude = Math.abs(f32(value));
  let whole = 0;
  if (magnitude >= 1) whole = magnitude >= 4294967296 ? 4294967295 : Math.trunc(magnitude);
  return String(whole % 10 ** len).padStart(len, '0');
}

// Showdecimal with `zLen` integer cells and one fraction digit: '-' takes an
// integer cell; a negative value that does not fit, and any value that is not
// finite or of magnitude 2^31 and more, shows '#' in every digit cell.
export function shownDecimal(value, zLen = 3) {
  const v = f32(value);
  const magnitude = Math.abs(v);
  const negative = v < 0;
  const signCells = negative ? 1 : 0;
  const digitCells = Math.max(zLen - signCells, 0);
  let overflow = !Number.isFinite(magnitude) || magnitude >= 2 ** 31 || (negative && zLen === 0);
  let whole = 0;
  if (!overflow) {
    whole = Math.trunc(magnitude);
    overflow = negative && whole >= 10 ** digitCells;
  }
  if (overflow) return `${'#'.repeat(zLen)}.#`;
  const fraction = Math.trunc(f32(f32(magnitude - whole) * 10));
  const digits = digitCells > 0 ? String(whole % 10 ** digitCells).padStart(digitCells, '0') : '';
  return `${negative ? '-' : ''}${digits}.${fraction}`;
}

// The four rows of the transmitter's panel for Gimbrel_Value.
export function panelRows(value) {
  return [
    { y: 0, text: shownDecimal(-12.5), what: 'a constant' },
    { y: 16, text: shownDecimal(value[1]), what: 'axis 1 as a decimal' },
    { y: 32, text: shownNumber(value[0]), what: 'magnitude of axis 0' },
    { y: 40, text: shownNumber(value[1]), what: 'magnitude of axis 1' },
  ];
}
