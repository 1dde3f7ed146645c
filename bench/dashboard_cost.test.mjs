// What the admin's dashboard of the benchmark fixture (1000 reports, 2 reasons each) costs a
// phone: 375px, touch, the CPU slowed 4x through the DevTools protocol. The long tasks
// (PerformanceObserver) are printed, not asserted: times depend on the machine. The README's
// Performance section holds the figures.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {existsSync, mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {setTimeout as sleep} from 'node:timers/promises';
import {after, before, describe, it} from 'node:test';

import {launchBrowser, logIn, repoRoot, startServer} from '../tests/browser/harness.mjs';

const makeFixture = resolve(repoRoot, process.env.PELLOMAR_BUILD ?? 'build', 'bench/make_fixture');
const quietMs = 2_000;     // no new long task for this long: the page has settled
const settleLimitMs = 90_000;

// Collects every long task from the start of the document on.
function observeLongTasks() {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      window.longTasks.push({start: entry.startTime, duration: entry.duration});
    }
  }).observe({type: 'longtask', buffered: true});
}

describe('the dashboard on a slow phone', {timeout: 180_000}, () => {
  let server;
  let browser;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'pellomar-fixture-'));
    if (!existsSync(makeFixture)) return;
    execFileSync(makeFixture, [join(dir, 'data.json')]);
    server = await startServer({dataFile: join(dir, 'data.json')});
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    rmSync(dir, {recursive: true, force: true});
  });

  it('long tasks at 375px with the CPU slowed 4x', async (t) => {
    if (!server) return t.skip(`no ${makeFixture} (build with PELLOMAR_BENCH=ON)`);
    const context = await browser.newContext(
        {baseURL: server.url, viewport: {width: 375, height: 812}, hasTouch: true, isMobile: true});
    try {
      await logIn(await context.newPage(), 'admin', 'pass-0-Geheim');
      const page = await context.newPage();
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setCPUThrottlingRate', {rate: 4});
      await page.addInitScript(observeLongTasks);
      await page.goto('/', {timeout: settleLimitMs});
      const deadline = Date.now() + settleLimitMs;
      let seen = -1;
      for (;;) {
        const count = await page.evaluate(() => window.longTasks.length);
        if (count === seen || Date.now() > deadline) break;
        seen = count;
        await sleep(quietMs);
      }
      const figures = await page.evaluate(() => {
        const [nav] = performance.getEntriesByType('navigation');
        const tasks = window.longTasks;
        const afterLoad = tasks.filter((task) => task.start >= nav.loadEventStart);
        const longest = (list) => Math.max(0, ...list.map((task) => task.duration));
        return {
          elements: document.getElementsByTagName('*').length,
          rows: document.querySelectorAll('table.reports tbody tr').length,
          loadMs: Math.round(nav.loadEventStart),
          longTasks: tasks.length,
          longestMs: Math.round(longest(tasks)),
          longestAfterLoadMs: Math.round(longest(afterLoad)),
          totalMs: Math.round(tasks.reduce((sum, task) => sum + task.duration, 0)),
          blockingMs: Math.round(tasks.reduce((sum, task) => sum + Math.max(0, task.duration - 50), 0)),
        };
      });
      t.diagnostic(`dashboard at 375px, CPU 4x slower: ${JSON.stringify(figures)}`);
      console.log(`dashboard cost: ${JSON.stringify(figures)}`);
      assert.equal(figures.rows, 1000);
    } finally {
      await context.close();
    }
  });
});
