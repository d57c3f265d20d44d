// Measures the page in headless Chromium: the time to its first frame, the
// engine's passes per second when the page calls it back to back, and the
// page's passes per second at "as fast as it goes" (the engine run in slices
// with the page drawing in between). Prints one figure a line as
// "name value unit". A measurement, not a test. Used by scripts/bench-web.sh.
import { openSite, openPage } from './support.mjs';

const seconds = Number(process.env.BENCH_SECONDS ?? 5);
const site = await openSite();
try {
  const loads = [];
  for (let i = 0; i < 3; i++) {
    const { page } = await openPage(site);
    loads.push(await page.evaluate(() => window.rcPage.firstFrameMs()));
    await page.close();
  }
  loads.sort((a, b) => a - b);
  console.log(`first-frame-ms ${loads[1].toFixed(0)} ms (median of 3 loads)`);

  const { page, problems } = await openPage(site);
  await page.evaluate(() => window.rcPage.pause());
  await page.evaluate(() => window.rcPage.powerCycle({ stick: null }));
  // Warm-up: the browser compiles the engine's hot functions again, optimised, as they run.
  await page.evaluate(() => {
    const end = performance.now() + 3000;
    while (performance.now() < end) window.rcPage.runPasses(200);
  });
  const engine = await page.evaluate(() => {
    const t0 = performance.now();
    let passes = 0;
    while (passes < 20000) passes += window.rcPage.runPasses(1000);
    return (passes * 1000) / (performance.now() - t0);
  });
  console.log(`engine-passes-per-s ${engine.toFixed(0)} passes/s (20,000 passes called back to back)`);

  await page.select('#speed', 'max');
  await page.evaluate(() => window.rcPage.resume());
  await new Promise((r) => setTimeout(r, 1000));
  const start = await page.evaluate(() => [window.rcPage.passes(), performance.now()]);
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const end = await page.evaluate(() => [window.rcPage.passes(), performance.now()]);
  const pageRate = ((end[0] - start[0]) * 1000) / (end[1] - start[1]);
  console.log(`page-passes-per-s ${pageRate.toFixed(0)} passes/s (as fast as it goes, ${seconds} s, drawing included)`);
  if (problems.length) console.error(problems.join('\n'));
} finally {
  await site.close();
}
