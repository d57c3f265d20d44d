// What the browser tests share: the paths of the site and of the native
// programs, the loopback server, headless Chromium, and the native runs the
// page is held against.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { PNG } from 'pngjs';
import { startServer } from './server.mjs';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const SITE = path.resolve(process.env.TALVIK_WEB_SITE ?? path.join(REPO, 'build/web/site'));
const HOST = path.resolve(process.env.TALVIK_HOST_BUILD ?? path.join(REPO, 'build/host'));
export const TALVIK_SIM = path.join(HOST, 'tools/talvik_sim/talvik-sim');
export const SKELMAR_SIM = path.join(HOST, 'tools/skelmar_sim/skelmar-sim');
export const EMULATOR = path.join(HOST, 'tools/emulator/emulator');
export const TALVIK_ELF = path.resolve(process.env.TALVIK_ELF ?? path.join(REPO, 'build/talvik-image/talvik.elf'));
export const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
export const SCENARIOS = path.join(REPO, 'scenarios');

export function need(file, how) {
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: ${how}`);
}

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A browser on a served copy of the site; close() ends both.
export async function openSite() {
  need(path.join(SITE, 'index.html'), 'build the site: cmake --preset web && cmake --build --preset web');
  need(path.join(SITE, 'talvik-engine.wasm'), 'build the site: cmake --build --preset web');
  const { server, url } = await startServer(SITE);
  const profile = tempDir('talvik-chromium-');
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      `--user-data-dir=${profile}`,
    ],
  });
  return {
    url,
    browser,
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page and waits for its first frame; `problems` collects console
// errors, uncaught exceptions and failed requests.
export async function openPage(site, { hash = '', width = 1280, height = 900 } = {}) {
  const page = await site.browser.newPage();
  await page.setViewport({ width, height });
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`);
  });
  await page.goto(site.url + (hash ? `#${hash}` : ''), { waitUntil: 'load' });
  await page.waitForFunction(() => window.rcPage !== undefined, { timeout: 15000 });
  await page.evaluate(() => window.rcPage.ready());
  return { page, problems };
}

// Clicks a control in the page, once it takes clicks (not disabled). A click
// at coordinates can miss while the page still lays out what it loaded after
// it said ready, and a test then waits for an answer that never comes.
export async function press(page, selector) {
  await page.waitForSelector(`${selector}:not([disabled])`);
  await page.$eval(selector, (e) => e.click());
}

// Runs a native program; returns { status, stdout, stderr }.
export function run(program, args, options = {}) {
  need(program, 'build it: cmake --preset host && cmake --build --preset host');
  const r = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...options });
  if (r.error) throw r.error;
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

export function sha256(data) {
  return crypto.createHash('sha256').update(data).digest('hex');
}

export function stripTimes(text) {
  return text.replace(/^[0-9.]+ /gm, '');
}

export function readPng(file) {
  return PNG.sync.read(fs.readFileSync(file));
}

// The summary lines talvik-sim prints after the panel (with --no-panel, all of stdout).
export function summaryLines(stdout) {
  return stdout.trimEnd();
}

// The panel of a picture written at `scale` as lit (1) or dark (0) per
// panel pixel, read at the middle of each block.
export function litBits(png, scale) {
  let bits = '';
  for (let y = 0; y < 64; y++) {
    for (let x = 0; x < 128; x++) {
      const i = ((y * scale + Math.floor(scale / 2)) * png.width + x * scale + Math.floor(scale / 2)) * 4;
      bits += png.data[i] > 128 ? '1' : '0';
    }
  }
  return bits;
}

export function scenarioFiles() {
  return fs
    .readdirSync(SCENARIOS)
    .filter((f) => f.endsWith('.scenario'))
    .sort();
}
