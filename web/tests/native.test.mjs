// The page against the native programs: the same panel pixels, the same wire
// record, the same scenario results and the same flight-board report as
// talvik-sim, the emulator and skelmar-sim give for the same input.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { PNG } from 'pngjs';
import fs from 'node:fs';
import path from 'node:path';
import {
  openSite,
  openPage,
  run,
  sha256,
  stripTimes,
  readPng,
  litBits,
  scenarioFiles,
  tempDir,
  need,
  TALVIK_SIM,
  SKELMAR_SIM,
  EMULATOR,
  TALVIK_ELF,
  SCENARIOS,
  SITE,
  press,
} from './support.mjs';

let site;
let work;
before(async () => {
  site = await openSite();
  work = tempDir('talvik-web-native-');
});
after(async () => {
  await site?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the panel is talvik-sim\'s frame pixel for pixel, and the summary its summary', async () => {
  const { page, problems } = await openPage(site);
  await page.evaluate(() => window.rcPage.pause());
  const cases = [
    { stick: null, passes: 200 }, // the demo motion
    { stick: [2048, 2048], passes: 30 },
    { stick: [0, 4095], passes: 25 },
    { stick: [4095, 0], passes: 21 },
    { stick: [1024, 3072], passes: 40 },
    { stick: [2560, 819], passes: 1 }, // the first pass: the averages hold one reading
  ];
  for (const c of cases) {
    const label = c.stick ? `stick ${c.stick}` : 'demo stick';
    const png = path.join(work, 'panel.png');
    const args = ['--passes', String(c.passes), '--no-panel', '--png', png, '--scale', '1'];
    if (c.stick) args.push('--stick', c.stick.join(','));
    const native = run(TALVIK_SIM, args);
    assert.equal(native.status, 0, native.stderr);
    const expected = readPng(png);

    await page.evaluate((stick) => window.rcPage.powerCycle({ stick }), c.stick);
    assert.equal(await page.evaluate((n) => window.rcPage.runPasses(n), c.passes), c.passes);
    await page.evaluate(() => window.rcPage.redraw());
    const pixels = await page.evaluate(() => window.rcPage.canvasPixels());
    let differ = 0;
    let first = -1;
    for (let i = 0; i < 128 * 64; i++) {
      for (let ch = 0; ch < 3; ch++) {
        if (pixels[i * 4 + ch] !== expected.data[i * 4 + ch]) {
          differ++;
          if (first < 0) first = i;
          break;
        }
      }
    }
    assert.equal(differ, 0, `${label}: ${differ} pixels differ, the first at ${first % 128},${Math.floor(first / 128)}`);
    assert.equal((await page.evaluate(() => window.rcPage.summary())).trimEnd(), native.stdout.trimEnd(), `${label}: summary`);
  }

  // The downloaded PNG: talvik-sim's picture at its default scale 4, gaps and colours, pixel for pixel.
  const png = path.join(work, 'panel4.png');
  const native = run(TALVIK_SIM, ['--passes', '30', '--stick', '1024,3072', '--no-panel', '--png', png]);
  assert.equal(native.status, 0, native.stderr);
  await page.evaluate(() => window.rcPage.powerCycle({ stick: [1024, 3072] }));
  await page.evaluate(() => window.rcPage.runPasses(30));
  const downloaded = PNG.sync.read(Buffer.from(await page.evaluate(() => window.rcPage.panelPng()), 'base64'));
  const expected = readPng(png);
  assert.deepEqual([downloaded.width, downloaded.height], [expected.width, expected.height]);
  assert.ok(Buffer.compare(downloaded.data, expected.data) === 0, 'the PNG\'s pixels differ from talvik-sim --png');
  assert.deepEqual(problems, []);
  await page.close();
});

test('200 demo passes record the wire text of talvik-sim and, times aside, of the emulated image', async (t) => {
  need(TALVIK_ELF, 'build the image: cmake --preset talvik-image && cmake --build --preset talvik-image');
  const wire = path.join(work, 'wire.txt');
  const vcd = path.join(work, 'wire.vcd');
  const native = run(TALVIK_SIM, ['--passes', '200', '--no-panel', '--wire-text', wire, '--vcd', vcd]);
  assert.equal(native.status, 0, native.stderr);
  const emulatedWire = path.join(work, 'emulated.txt');
  const emulated = run(EMULATOR, [TALVIK_ELF, '-n', '200', '--no-panel', '-q', '--wire-text', emulatedWire]);
  assert.equal(emulated.status, 0, emulated.stderr);

  const { page, problems } = await openPage(site);
  await page.evaluate(() => window.rcPage.pause());
  await page.evaluate(() => window.rcPage.powerCycle({ stick: null, record: true }));
  assert.equal(await page.evaluate(() => window.rcPage.runPasses(200)), 200);

  const nativeText = fs.readFileSync(wire, 'utf8');
  const digest = await page.evaluate(() => window.rcPage.recordDigest('wire'));
  t.diagnostic(`wire text: ${digest.bytes} bytes`);
  if (digest.sha256 !== sha256(nativeText)) {
    const text = await page.evaluate(() => window.rcPage.recordText('wire'));
    const a = text.split('\n');
    const b = nativeText.split('\n');
    const at = a.findIndex((line, i) => line !== b[i]);
    assert.fail(`the wire texts differ from line ${at + 1}: page "${a[at]}", talvik-sim "${b[at]}" (${a.length} and ${b.length} lines)`);
  }
  const timeless = await page.evaluate(() => window.rcPage.recordDigest('wire', { withoutTimes: true }));
  assert.equal(timeless.sha256, sha256(stripTimes(fs.readFileSync(emulatedWire, 'utf8'))), 'the emulated image\'s bytes and pins');
  const vcdDigest = await page.evaluate(() => window.rcPage.recordDigest('vcd'));
  assert.equal(vcdDigest.sha256, sha256(fs.readFileSync(vcd)), 'the VCD');

  // Past the recorded passes the files stay as they were.
  await page.evaluate(() => window.rcPage.runPasses(20));
  assert.equal((await page.evaluate(() => window.rcPage.recordDigest('wire'))).sha256, digest.sha256);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the wire view decodes the panel bus as the SSD1306 reads it', async () => {
  const { page, problems } = await openPage(site);
  await page.evaluate(() => window.rcPage.pause());
  await page.evaluate(() => window.rcPage.powerCycle({ stick: [2048, 2048] }));
  await press(page, '#wire-details summary');
  // The start-up's commands with their arguments, from power-on.
  await page.evaluate(() => window.rcPage.runPasses(1));
  const rows = await page.evaluate(() => window.rcPage.wireRows());
  const commands = rows.filter((r) => r.kind === 'command');
  assert.ok(commands.length > 10, 'the set-up commands are shown');
  for (const r of commands) {
    assert.doesNotMatch(r.text, /not an SSD1306 command|waiting for/, `0x${r.bytes[0].toString(16)}: ${r.text}`);
  }
  const withArguments = commands.filter((r) => r.bytes.length > 1);
  assert.ok(withArguments.length > 0, 'commands carry their argument bytes');
  // Data runs never mix with commands.
  assert.ok(rows.some((r) => r.kind === 'data' && r.bytes.length > 1));
  assert.ok(rows.some((r) => r.kind === 'pin' && /PB14 \(RES\) high/.test(r.text)), 'the reset line');
  assert.ok(!rows.some((r) => r.kind === 'pin' && /^PB12 \(D\/C\) (high|low)$/.test(r.text)), 'D/C writes are folded into the bytes');
  await page.evaluate(() => window.rcPage.redraw());
  const shown = await page.$$eval('#wire-table tbody tr td:last-child', (tds) => tds.map((td) => td.textContent));
  assert.equal(shown.length, rows.length, 'the table shows the decoded entries');
  assert.ok(shown.includes('charge pump enabled'));
  assert.deepEqual(problems, []);
  await page.close();
});

// What talvik-sim says of a scenario: exit status, summary and failed expectations.
function nativeScenario(file) {
  const json = path.join(work, 'summary.json');
  const failures = path.join(work, 'failures');
  const r = run(TALVIK_SIM, ['--scenario', file, '--no-panel', '--summary-json', json, '--failure-dir', failures]);
  const summary = JSON.parse(fs.readFileSync(json, 'utf8'));
  return { status: r.status, stdout: r.stdout, failed: summary.scenario.failed };
}

test('every scenario in scenarios/ gives the result in the page that talvik-sim gives', async () => {
  const { page, problems } = await openPage(site);
  const listed = JSON.parse(fs.readFileSync(path.join(SITE, 'scenario-list.json'), 'utf8')).map((s) => s.file);
  assert.deepEqual([...listed].sort(), scenarioFiles(), "the page's list of examples is the folder's");
  const differences = [];
  for (const name of scenarioFiles()) {
    const file = path.join(SCENARIOS, name);
    const text = fs.readFileSync(file, 'utf8');
    const native = nativeScenario(file);
    // Through the page's controls, as a person would.
    await page.select('#scenario-select', name);
    await page.waitForFunction((t) => document.getElementById('scenario-text').value === t, {}, text);
    await page.$eval('#scenario-outcome', (e) => (e.textContent = ''));
    await press(page, '#scenario-run');
    await page.waitForFunction(() => /^(Passed|Failed)/.test(document.getElementById('scenario-outcome').textContent), {
      timeout: 60000,
    });
    const outcome = await page.$eval('#scenario-outcome', (e) => e.textContent);
    if (outcome.startsWith('Passed') !== (native.status === 0)) {
      differences.push(`${name}: the page says "${outcome}", talvik-sim exits with status ${native.status}`);
    }
    const rows = await page.$$eval('#scenario-table tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    const failedInPage = rows.filter((r) => r[2] === 'FAILED').map((r) => Number(r[0]));
    const failedNative = native.failed.map((f) => f.line);
    if (failedInPage.join() !== failedNative.join()) {
      const found = rows.filter((r) => r[2] === 'FAILED').map((r) => `line ${r[0]}: ${r[1]} found ${r[4]}`);
      differences.push(`${name}: failed in the page [${found.join('; ')}], in talvik-sim lines [${failedNative}]`);
    }
    const summary = await page.$eval('#scenario-summary', (e) => e.textContent);
    if (summary.trimEnd() !== native.stdout.trimEnd()) {
      differences.push(`${name}: summary\n  page:       ${summary.trimEnd().split('\n').join('\n              ')}\n  talvik-sim: ${native.stdout.trimEnd().split('\n').join('\n              ')}`);
    }
  }
  assert.deepEqual(differences, []);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a wrong expectation is shown failing with what was expected, what was found and the panel', async () => {
  const text = 'pass 0 100% 100%\nexpect pass 40 text 0,16 size 16 "199.9"\nexpect pass 40 text 0,16 size 16 "188.8"\n';
  const file = path.join(work, 'wrong.scenario');
  fs.writeFileSync(file, text);
  const native = nativeScenario(file);
  assert.equal(native.status, 3);

  const { page, problems } = await openPage(site);
  await page.$eval('#scenario-text', (e, t) => (e.value = t), text);
  await press(page, '#scenario-run');
  await page.waitForFunction(() => /^(Passed|Failed)/.test(document.getElementById('scenario-outcome').textContent), { timeout: 30000 });
  assert.match(await page.$eval('#scenario-outcome', (e) => e.textContent), /^Failed: 1 of 2 expectations met.*status 3/);
  const rows = await page.$$eval('#scenario-table tbody tr', (trs) =>
    trs.map((tr) => ({ cls: tr.className, cells: [...tr.cells].map((c) => c.textContent), canvas: !!tr.querySelector('canvas') })),
  );
  assert.equal(rows.length, 2);
  assert.equal(rows[0].cls, 'pass');
  const failed = rows[1];
  assert.equal(failed.cls, 'fail');
  assert.equal(failed.cells[2], 'FAILED');
  assert.equal(failed.cells[3], native.failed[0].expected);
  assert.equal(failed.cells[4], native.failed[0].found);
  assert.match(failed.cells[5], /^40 passes, 35\.127 ms$/);
  assert.ok(failed.canvas, 'the panel of that moment is shown');
  // That panel is the one talvik-sim wrote for the failure.
  const result = await page.evaluate((t) => window.rcPage.runScenario(t, 'wrong.scenario'), text);
  const frame = result.expectations.find((e) => !e.passed).frame;
  assert.equal(frame, litBits(readPng(native.failed[0].png), 4));
  assert.deepEqual(problems, []);
  await page.close();
});

test("the flight board's report is skelmar-sim's, with and without a failing initialisation call", async () => {
  const { page, problems } = await openPage(site);
  await press(page, '#tab-flight');
  for (const c of [
    { ms: '100', call: '', status: 'error' },
    { ms: '250.5', call: 'osc', status: 'timeout' },
    { ms: '30', call: 'clock', status: 'busy' },
  ]) {
    const args = ['--duration', c.ms];
    if (c.call) args.push('--fail-init', `${c.call}=${c.status}`);
    const native = run(SKELMAR_SIM, args);
    assert.equal(native.status, c.call ? 3 : 0);
    await page.$eval('#flight-duration', (e, v) => (e.value = v), c.ms);
    await page.select('#flight-call', c.call);
    await page.select('#flight-status', c.status);
    await page.$eval('#flight-summary', (e) => (e.textContent = ''));
    await press(page, '#flight-run');
    await page.waitForFunction(() => document.getElementById('flight-summary').textContent !== '', { timeout: 60000 });
    assert.equal(await page.$eval('#flight-summary', (e) => e.textContent.trimEnd()), native.stdout.trimEnd(), JSON.stringify(c));
    assert.match(await page.$eval('#flight-message', (e) => e.textContent), new RegExp(`exit with status ${native.status}`));
  }
  assert.deepEqual(problems, []);
  await page.close();
});
