// Values with no place to break a line: a reported name, a reason, a user name and a forwarded
// address of 120 characters each stay inside their cells, so that every button of every row is
// on screen at a desktop's and a phone's width. And what a session saw is gone after its logout,
// also for the browser's Back button.
import assert from 'node:assert/strict';
import {after, before, describe, it} from 'node:test';

import {logIn, newPerson, startWithAdmin, submit, watchErrors} from './harness.mjs';

const adminPass = 'admin-geheim-1';
const longPass = 'lang-geheim-1';
const unbroken = (prefix) => (prefix + 'x'.repeat(120)).slice(0, 120);
const longName = unbroken('GemeldeterNameOhneJedeBruchstelle_');
const longReason = unbroken('GrundOhneLeerzeichen_');
const longUser = unbroken('nutzer.ohne.bruchstelle.');
const longAddress = unbroken('adresse:');  // cut to 64 bytes in the audit log

// Buttons, inputs, links and table cells whose box leaves the viewport sideways.
function outsideTheViewport(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const outside = [];
    for (const el of document.querySelectorAll('button, input:not([type=hidden]), a, td, .badge')) {
      const box = el.getBoundingClientRect();
      if (box.left < 0 || box.right > width + 0.5) {
        const label = (el.getAttribute('aria-label') ?? el.textContent).trim().slice(0, 40);
        outside.push(`${el.tagName.toLowerCase()} "${label}" spans ${box.left}..${box.right}`);
      }
    }
    return {rows: document.querySelectorAll('tbody tr').length, outside};
  });
}

describe('long values wrap inside their cells', {timeout: 90_000}, () => {
  let server;
  let browser;
  let admin;

  before(async () => {
    ({server, browser, admin} = await startWithAdmin(adminPass));
    const post = (path, form, headers = {}) => admin.context.request.post(path, {form, headers});
    await post('/users/create', {username: longUser, password: longPass});
    await post('/report', {name: longName, reason: longReason}, {'X-Forwarded-For': longAddress});
    await post('/report', {name: 'kurz.name', reason: 'kurz'});
    await post('/reasons/add', {id: '1', text: longReason});
    const member = await newPerson(browser, server);
    await logIn(member.page, longUser, longPass);
    await member.context.request.post('/confirm', {form: {id: '2'}});
    await member.context.close();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  for (const viewport of [{width: 1280, height: 900}, {width: 375, height: 812}]) {
    for (const path of ['/', '/users', '/audit']) {
      it(`${path} at ${viewport.width}px`, async () => {
        const page = await admin.context.newPage();
        const errors = watchErrors(page);
        await page.setViewportSize(viewport);
        await page.goto(path);
        const shown = await page.content();
        for (const value of path === '/users' ? [longUser] : [longName, longUser]) {
          assert.ok(shown.includes(value), `${path} shows ${value.slice(0, 20)}…`);
        }
        const {rows, outside} = await outsideTheViewport(page);
        assert.ok(rows >= 2, `${path} has its rows`);
        assert.deepEqual(outside, []);
        assert.deepEqual(errors, []);
        await page.close();
      });
    }
  }

  it('Back after logout shows no private page', async () => {
    const someone = await newPerson(browser, server);
    const {page} = someone;
    await logIn(page, 'admin', adminPass);
    await page.goto('/audit');
    await page.goto('/');
    await submit(page, page.getByRole('button', {name: 'Logout'}));
    for (const left of ['/', '/audit']) {
      await page.goBack();
      await page.waitForLoadState('load');
      const text = await page.locator('body').innerText();
      assert.ok(!text.includes('Gemeldete Benutzernamen') && !text.includes('Audit-Log'),
                `Back to ${left} showed: ${text.slice(0, 200)}`);
      assert.equal(new URL(page.url()).pathname, '/login', `Back to ${left}`);
    }
    await someone.context.close();
  });
});
