// The panel's glass in the colours talvik-sim's pictures use: lit pixels a
// cool white scaled by their light level on near-black glass, and from scale
// 4 up a darker gap between pixels.
import { PANEL_WIDTH, PANEL_HEIGHT } from './engine.js';

export const LIT = [235, 245, 255];
export const GLASS = [14, 16, 20];
export const GAP = [4, 5, 7];
export const GAP_FROM_SCALE = 4;
export const PNG_SCALE = 4;

// The colour of a pixel at light level 0..255 (integer mix, as the native pictures do).
export function glassColour(level) {
  return [0, 1, 2].map((c) => GLASS[c] + Math.trunc(((LIT[c] - GLASS[c]) * level) / 255));
}

const colourTable = Array.from({ length: 256 }, (_, level) => glassColour(level));

// The frame as RGBA pixels, `scale` picture pixels per panel pixel.
export function glassPixels(frame, scale) {
  const width = PANEL_WIDTH * scale;
  const height = PANEL_HEIGHT * scale;
  const gaps = scale >= GAP_FROM_SCALE;
  const out = new Uint8ClampedArray(width * height * 4);
  for (let py = 0; py < height; py++) {
    const y = Math.floor(py / scale);
    const rowGap = gaps && py % scale === scale - 1;
    for (let px = 0; px < width; px++) {
      const inGap = rowGap || (gaps && px % scale === scale - 1);
      const c = inGap ? GAP : colourTable[frame[y * PANEL_WIDTH + Math.floor(px / scale)]];
      const i = (py * width + px) * 4;
      out[i] = c[0];
      out[i + 1] = c[1];
      out[i + 2] = c[2];
      out[i + 3] = 255;
    }
  }
  return out;
}

// Draws the frame into a 128x64 canvas, one canvas pixel per panel pixel.
export function drawFrame(canvas, frame) {
  const ctx = canvas.getContext('2d');
  ctx.putImageData(new ImageData(glassPixels(frame, 1), PANEL_WIDTH, PANEL_HEIGHT), 0, 0);
}

// The frame as a PNG file at `scale`, as talvik-sim --png writes its pixels
// (the browser encodes it, so the file's bytes differ; its pixels do not).
export async function framePng(frame, scale = PNG_SCALE) {
  const canvas = document.createElement('canvas');
  canvas.width = PANEL_WIDTH * scale;
  canvas.height = PANEL_HEIGHT * scale;
  canvas.getContext('2d').putImageData(new ImageData(glassPixels(frame, scale), canvas.width, canvas.height), 0, 0);
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the browser could not encode the PNG'))), 'image/png'),
  );
}

// A picture file decoded to grey levels (its red channel), for scenarios'
// picture expectations.
export async function decodeGrey(blob) {
  const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  try {
    const { width, height } = bitmap;
    const canvas =
      typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(width, height) : Object.assign(document.createElement('canvas'), { width, height });
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(bitmap, 0, 0);
    const rgba = ctx.getImageData(0, 0, width, height).data;
    const grey = new Uint8Array(width * height);
    for (let i = 0; i < grey.length; i++) grey[i] = rgba[i * 4];
    return { grey, width, height };
  } finally {
    bitmap.close();
  }
}
