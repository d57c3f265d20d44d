// The page in headless Chromium on its own: loading, the stick, faults and
// their report, malformed scenarios, memory over a long run, the layout on a
// phone's width, the controls' names, and the screenshot in docs/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openSite, openPage, REPO, tempDir, press } from './support.mjs';

let site;
before(async () => {
  site = await openSite();
});
after(async () => {
  await site?.close();
});

// Gimbrel_Value from the mean of the held readings, in single precision as the firmware has it.
const f32 = Math.fround;
const SCALE = [0.048828125, 0.09765625];
const OFFSET = [-100, -200];
const valueOf = (axis, mean) => f32(f32(f32(mean) * SCALE[axis]) + OFFSET[axis]);

test('the page loads without errors and draws its first frame', async (t) => {
  const { page, problems } = await openPage(site);
  const firstFrameMs = await page.evaluate(() => window.rcPage.firstFrameMs());
  t.diagnostic(`first frame drawn ${firstFrameMs.toFixed(0)} ms after navigation`);
  assert.ok(firstFrameMs > 0);
  // The loop runs on its own: passes and simulated time go on.
  const before = await page.evaluate(() => window.rcPage.passes());
  await page.waitForFunction((n) => window.rcPage.passes() > n + 5, { timeout: 20000 }, before);
  // The panel shows something once the firmware draws: lit pixels in the canvas.
  await page.evaluate(() => window.rcPage.redraw());
  assert.equal(await page.$eval('#st-state', (e) => e.textContent), 'running');
  const lit = await page.evaluate(() => window.rcPage.canvasPixels().filter((v, i) => i % 4 === 0 && v > 128).length);
  assert.ok(lit > 100, `only ${lit} lit pixels`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('pause, step, the speeds and power-cycle do what they say', async () => {
  const { page, problems } = await openPage(site);
  const passes = () => page.evaluate(() => window.rcPage.passes());
  await press(page, '#run'); // pause
  assert.equal(await page.$eval('#run', (e) => [e.textContent, e.getAttribute('aria-pressed')].join()), 'Run,false');
  const paused = await passes();
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await passes(), paused, 'no passes while paused');
  await press(page, '#step');
  assert.equal(await passes(), paused + 1);
  await page.focus('#stick-pad');
  await page.keyboard.press('.');
  assert.equal(await passes(), paused + 2, "'.' steps too");
  // As fast as it goes: simulated time runs ahead of the wall clock.
  await page.select('#speed', 'max');
  await press(page, '#run');
  const t0 = await page.evaluate(() => [window.rcPage.nowMs(), performance.now()]);
  await new Promise((r) => setTimeout(r, 1500));
  const t1 = await page.evaluate(() => [window.rcPage.nowMs(), performance.now()]);
  assert.ok(t1[0] - t0[0] > 0, 'simulated time goes on');
  await press(page, '#run'); // pause
  await press(page, '#power');
  assert.equal(await passes(), 0, 'a power-cycle starts the passes again');
  assert.equal(await page.evaluate(() => window.rcPage.nowMs()), 0);
  await press(page, '#step');
  assert.equal(await passes(), 1);
  assert.deepEqual(problems, []);
  await page.close();
});

test('dragging the stick to each corner gives the readings and values of the scaling formula, and it springs back', async () => {
  const { page, problems } = await openPage(site);
  await page.evaluate(() => window.rcPage.pause());
  const pad = await page.$('#stick-pad');
  const box = await pad.boundingBox();
  // Past the corners: the stick stops at its ends.
  const corners = [
    { name: 'top left', x: box.x - 20, y: box.y - 20, raw: [0, 4095] },
    { name: 'top right', x: box.x + box.width + 20, y: box.y - 20, raw: [4095, 4095] },
    { name: 'bottom left', x: box.x - 20, y: box.y + box.height + 20, raw: [0, 0] },
    { name: 'bottom right', x: box.x + box.width + 20, y: box.y + box.height + 20, raw: [4095, 0] },
  ];
  for (const c of corners) {
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y, { steps: 5 });
    // Held there for more passes than the average holds readings.
    await page.evaluate(() => window.rcPage.runPasses(25));
    const r = await page.evaluate(() => window.rcPage.readouts());
    assert.deepEqual(r.raw, c.raw, `${c.name}: raw readings`);
    assert.deepEqual(r.average, c.raw, `${c.name}: averages`);
    for (const axis of [0, 1]) assert.equal(f32(r.value[axis]), valueOf(axis, c.raw[axis]), `${c.name}: Gimbrel_Value[${axis}]`);
    await page.evaluate(() => window.rcPage.redraw());
    const shown = await page.$eval('#val0', (e) => e.textContent);
    assert.equal(f32(Number(shown)), valueOf(0, c.raw[0]));
    await page.mouse.up();
    // Released: back to the centre, and the average follows.
    await page.evaluate(() => window.rcPage.runPasses(25));
    const centred = await page.evaluate(() => window.rcPage.readouts());
    assert.deepEqual(centred.raw, [2048, 2048], `${c.name}: released`);
    assert.deepEqual(centred.value, [0, 0]);
  }

  // Halfway through a move the average lags: 10 readings at the corner, 10 at the centre.
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width + 20, box.y + box.height / 2, { steps: 3 });
  await page.evaluate(() => window.rcPage.runPasses(10));
  const lagging = await page.evaluate(() => window.rcPage.readouts());
  assert.equal(lagging.average[0], Math.trunc((10 * 4095 + 10 * 2048) / 20));
  assert.equal(f32(lagging.value[0]), valueOf(0, lagging.average[0]));
  await page.mouse.up();

  // The arrow keys: 5 % of the travel a press; with the spring off the stick stays.
  await press(page, '#spring');
  await pad.focus();
  await page.keyboard.press('c');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  await page.evaluate(() => window.rcPage.runPasses(25));
  const keyed = await page.evaluate(() => window.rcPage.readouts());
  assert.deepEqual(keyed.raw, [2048 + 3 * 205, 2048 - 205]);
  assert.equal(f32(keyed.value[1]), valueOf(1, 2048 - 205));
  // With the spring on, a key held deflects the stick and its release centres it.
  await press(page, '#spring');
  await pad.focus();
  await page.keyboard.down('ArrowLeft');
  await page.evaluate(() => window.rcPage.runPasses(2));
  assert.deepEqual((await page.evaluate(() => window.rcPage.readouts())).raw, [2048 + 2 * 205, 2048 - 205]);
  await page.keyboard.up('ArrowLeft');
  await page.evaluate(() => window.rcPage.runPasses(1));
  assert.deepEqual((await page.evaluate(() => window.rcPage.readouts())).raw, [2048, 2048]);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a missing crystal set from the fault controls ends in the report naming HAL_RCC_OscConfig and HAL_TIMEOUT', async () => {
  const { page, problems } = await openPage(site);
  await page.select('#fault-kind', 'crystal-missing');
  await press(page, '#fault-add');
  assert.match(await page.$eval('#fault-list', (e) => e.textContent), /crystal-missing/);
  await press(page, '#power');
  await page.evaluate(() => window.rcPage.runFor(300));
  await page.evaluate(() => window.rcPage.redraw());
  const report = await page.$eval('#report', (e) => e.textContent);
  // Word for word as talvik-sim says it (native.test.mjs holds the summaries against it).
  assert.match(report, /^error stop in .*HAL_RCC_OscConfig returned HAL_TIMEOUT \(injected: --crystal-missing\) at 202\.\d{3} ms$/);
  assert.equal(await page.$eval('#st-state', (e) => e.textContent), 'error-stop');
  const frame = await page.evaluate(() => window.rcPage.frame());
  assert.ok(frame.every((v) => v === 0), 'the panel stays dark');

  // A fault the engine refuses is said so, and the page goes on.
  await page.select('#fault-kind', 'spi-fault');
  await page.type('#fault-value', '3/x=error');
  await press(page, '#fault-add');
  await press(page, '#power');
  const message = await page.$eval('#fault-message', (e) => e.textContent);
  assert.match(message, /spi-fault 3\/x=error not set: ./);
  assert.doesNotMatch(await page.$eval('#fault-list', (e) => e.textContent), /3\/x/);

  // Injected while running: the failing transfers show in the report.
  await page.$eval('#fault-list', (e) => e.querySelectorAll('button').forEach((b) => b.click()));
  await press(page, '#power');
  await page.evaluate(() => window.rcPage.runPasses(5));
  await page.$eval('#fault-value', (e) => (e.value = ''));
  await page.type('#fault-value', '0/2=error');
  await press(page, '#fault-inject');
  assert.match(await page.$eval('#fault-message', (e) => e.textContent), /Injected spi-fault 0\/2=error/);
  await page.evaluate(() => window.rcPage.runPasses(3));
  await page.evaluate(() => window.rcPage.redraw());
  assert.match(await page.$eval('#report', (e) => e.textContent), /HAL_SPI_Transmit returned HAL_ERROR/);
  assert.equal(await page.evaluate(() => window.rcPage.state()), 'running');
  assert.deepEqual(problems, []);
  await page.close();
});

test('malformed scenario text gives a message naming the line, and the page keeps running', async () => {
  const { page, problems } = await openPage(site);
  const cases = [
    { text: 'pass 0 100% 100%\nexpect pass forty text 0,16 size 16 "199.9"\n', says: /line 2.*forty/ },
    { text: 'fault warp-drive\n', says: /line 1/ },
    { text: 'expect pass 10 state flying\n', says: /line 1/ },
  ];
  for (const c of cases) {
    await page.$eval('#scenario-text', (e, text) => (e.value = text), c.text);
    await press(page, '#scenario-run');
    await page.waitForFunction(() => document.getElementById('scenario-message').textContent !== '', { timeout: 20000 });
    const message = await page.$eval('#scenario-message', (e) => e.textContent);
    assert.match(message, c.says, JSON.stringify(c.text));
    assert.equal(await page.$eval('#scenario-result', (e) => e.hidden), true);
    // The board runs on: passes go up again.
    const passes = await page.evaluate(() => window.rcPage.passes());
    await page.waitForFunction((n) => window.rcPage.passes() > n, { timeout: 20000 }, passes);
    await page.$eval('#scenario-message', (e) => (e.textContent = ''));
  }

  // A file over the size limit is refused before it is read.
  const dir = tempDir('talvik-big-');
  const big = path.join(dir, 'big.scenario');
  fs.writeFileSync(big, `# ${'x'.repeat(300 * 1024)}\nrun passes 1\n`);
  const input = await page.$('#scenario-file');
  await input.uploadFile(big);
  await page.waitForFunction(() => document.getElementById('scenario-message').textContent !== '', { timeout: 10000 });
  assert.match(await page.$eval('#scenario-message', (e) => e.textContent), /larger than 256 KB/);
  assert.equal(await page.$eval('#scenario-text', (e) => e.value.length < 1000), true);
  fs.rmSync(dir, { recursive: true, force: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('a scenario file chosen with its picture is run against that picture', async () => {
  const dir = tempDir('talvik-upload-');
  const scenario = path.join(dir, 'dark.scenario');
  fs.writeFileSync(scenario, 'fault crystal-missing\nrun ms 300\nexpect end state error-stop\nexpect end png my_dark.png\n');
  fs.copyFileSync(path.join(REPO, 'scenarios/dark_panel.png'), path.join(dir, 'my_dark.png'));
  const { page, problems } = await openPage(site);
  const input = await page.$('#scenario-file');
  const run = async () => {
    await page.$eval('#scenario-outcome', (e) => (e.textContent = ''));
    await press(page, '#scenario-run');
    await page.waitForFunction(() => /^(Passed|Failed)/.test(document.getElementById('scenario-outcome').textContent), { timeout: 30000 });
    return page.$$eval('#scenario-table tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  };
  await input.uploadFile(scenario, path.join(dir, 'my_dark.png'));
  await page.waitForFunction(() => document.getElementById('scenario-text').value.includes('my_dark.png'));
  let rows = await run();
  assert.deepEqual(rows.map((r) => r[2]), ['met', 'met']);
  // A picture neither chosen nor on the site: the expectation fails, naming it.
  const other = path.join(dir, 'other.scenario');
  fs.writeFileSync(other, fs.readFileSync(scenario, 'utf8').replace('my_dark.png', 'no_such_picture.png'));
  await input.uploadFile(other);
  await page.waitForFunction(() => document.getElementById('scenario-text').value.includes('no_such_picture.png'));
  rows = await run();
  assert.equal(rows[1][2], 'FAILED');
  assert.match(rows[1][4], /no_such_picture\.png/);
  fs.rmSync(dir, { recursive: true, force: true });
  assert.deepEqual(problems.filter((p) => !/no_such_picture\.png/.test(p) && !/status of 404/.test(p)), []);
  await page.close();
});

test("a run of 20,000 passes does not grow the engine's memory", async (t) => {
  const { page, problems } = await openPage(site);
  await page.evaluate(() => window.rcPage.pause());
  await page.evaluate(() => window.rcPage.powerCycle({ stick: null }));
  // Warm-up: past the recording of the first passes and the average's filling.
  for (let i = 0; i < 3; i++) await page.evaluate(() => window.rcPage.runPasses(1000));
  const before = await page.evaluate(() => window.rcPage.memoryBytes());
  for (let i = 0; i < 20; i++) assert.equal(await page.evaluate(() => window.rcPage.runPasses(1000)), 1000);
  const after = await page.evaluate(() => window.rcPage.memoryBytes());
  t.diagnostic(`engine memory ${before} bytes before, ${after} after 20,000 passes`);
  assert.equal(after, before);
  // Power-cycling again and again does not grow it either (each closes its session).
  for (let i = 0; i < 5; i++) await page.evaluate(() => (window.rcPage.powerCycle({ stick: [1000, 3000] }), window.rcPage.runPasses(300)));
  assert.equal(await page.evaluate(() => window.rcPage.memoryBytes()), before);
  assert.deepEqual(problems, []);
  await page.close();
});

test('at 375 px wide the page needs no sideways scrolling, and every control has a name', async () => {
  const { page, problems } = await openPage(site, { width: 375, height: 812 });
  await page.evaluate(() => {
    for (const d of document.querySelectorAll('details')) d.open = true;
  });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than the screen`);
  const unnamed = [];
  const walk = (node) => {
    const interactive = ['button', 'checkbox', 'combobox', 'textbox', 'spinbutton', 'tab', 'link', 'slider', 'group'];
    if (interactive.includes(node.role) && node.role !== 'group' && !node.name?.trim()) unnamed.push(`${node.role}`);
    for (const child of node.children ?? []) walk(child);
  };
  walk(await page.accessibility.snapshot({ interestingOnly: true }));
  assert.deepEqual(unnamed, [], 'controls without an accessible name');
  // Every control can be reached with the Tab key.
  const reached = new Set();
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName));
  }
  for (const id of ['run', 'step', 'speed', 'power', 'stick-pad', 'fault-kind', 'scenario-run', 'dl-png', 'link-make']) {
    assert.ok(reached.has(id), `${id} is not reached with Tab`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('a link reproduces the stick, the faults and the scenario', async () => {
  const { page, problems } = await openPage(site);
  await page.evaluate(() => window.rcPage.powerCycle({ stick: [1000, 3000], faults: ['adc-stall 9:5+'] }));
  await page.select('#scenario-select', 'adc_stall.scenario');
  await page.waitForFunction(() => document.getElementById('scenario-text').value.includes('adc-stall'));
  await press(page, '#scenario-run');
  await page.waitForFunction(() => !document.getElementById('scenario-result').hidden, { timeout: 30000 });
  const outcome = await page.$eval('#scenario-outcome', (e) => e.textContent);
  await page.evaluate(() => window.rcPage.powerCycle({ stick: [1000, 3000], faults: ['adc-stall 9:5+'] }));
  await press(page, '#link-make');
  const link = await page.$eval('#link', (e) => e.value);
  await page.close();

  const opened = await openPage(site, { hash: new URL(link).hash.slice(1) });
  await opened.page.waitForFunction(() => !document.getElementById('scenario-result').hidden, { timeout: 30000 });
  assert.equal(await opened.page.$eval('#scenario-outcome', (e) => e.textContent), outcome);
  assert.equal(await opened.page.$eval('#scenario-select', (e) => e.value), 'adc_stall.scenario');
  assert.match(await opened.page.$eval('#fault-list', (e) => e.textContent), /adc-stall 9:5\+/);
  assert.match(await opened.page.$eval('#stick-position', (e) => e.textContent), /Held at 1000, 3000/);
  // The board after the power-cycle has the link's stick and fault.
  await press(opened.page, '#power');
  await opened.page.evaluate(() => window.rcPage.runPasses(30));
  const r = await opened.page.evaluate(() => window.rcPage.readouts());
  assert.equal(r.raw[1], 3000);
  assert.equal(r.average[0], 1000, 'axis 0 keeps the average of its first five readings');
  assert.match(await opened.page.evaluate(() => window.rcPage.report()), /HAL_ADC_PollForConversion returned HAL_TIMEOUT/);
  assert.deepEqual([...problems, ...opened.problems], []);
  await opened.page.close();
});

test('screenshot of the page for the docs', async () => {
  const { page, problems } = await openPage(site, { width: 1280, height: 1700 });
  await page.select('#scenario-select', 'stick_sweep.scenario');
  await page.waitForFunction(() => document.getElementById('scenario-text').value.includes('glide'));
  await press(page, '#scenario-run');
  await page.waitForFunction(() => !document.getElementById('scenario-result').hidden, { timeout: 30000 });
  await page.evaluate(() => {
    window.rcPage.powerCycle({ stick: [2560, 819] });
    window.rcPage.runPasses(40);
    document.getElementById('wire-details').open = true;
  });
  await page.waitForFunction(() => document.getElementById('wire-details').open);
  await page.evaluate(() => {
    window.rcPage.runPasses(1);
    window.rcPage.redraw();
  });
  await page.screenshot({ path: path.join(REPO, 'docs/web-page.png') });
  assert.deepEqual(problems, []);
  await page.close();
});
