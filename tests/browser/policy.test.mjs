// The pages under their content policy: every page comes with it, what it does not allow is
// blocked and reported, and every confirmation dialog still opens.
import assert from 'node:assert/strict';
import {after, before, describe, it} from 'node:test';

import {clickConfirming, startWithAdmin} from './harness.mjs';

const adminPass = 'Policy-Passwort-1';

describe('the content policy', {timeout: 60_000}, () => {
  let server;
  let browser;
  let admin;

  before(async () => {
    ({server, browser, admin} = await startWithAdmin(adminPass));
    const {request} = admin.context;
    await request.post('/users/create', {form: {username: 'berta', password: 'berta-pw-1'}});
    await request.post('/report', {form: {name: 'gemeldet.eins', reason: 'ein Grund'}});
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('comes with every page', async () => {
    for (const path of ['/login', '/public', '/', '/audit', '/users', '/me']) {
      const response = await admin.page.goto(path);
      assert.match(response.headers()['content-security-policy'] ?? '',
                   /^default-src 'none'; style-src 'sha256-/, path);
    }
  });

  it('blocks and reports a style and a handler it does not name', async () => {
    const {page, errors} = admin;
    await page.goto('/');
    const before = errors.length;
    const applied = await page.evaluate(() => {
      const style = document.createElement('style');
      style.textContent = 'body{color:rgb(1, 2, 3)}';
      document.head.append(style);
      document.body.setAttribute('onclick', 'window.clicked = true');
      document.body.click();
      return getComputedStyle(document.body).color === 'rgb(1, 2, 3)' || window.clicked === true;
    });
    assert.equal(applied, false);
    await page.waitForTimeout(100);  // the reports are events of their own
    const reported = errors.splice(before);
    assert.ok(reported.some((line) => line.includes('CSP violation: style-src')), reported.join('\n'));
    assert.ok(reported.some((line) => line.includes('CSP violation: script-src')), reported.join('\n'));
  });

  it('lets every confirmation dialog open', async () => {
    const {page} = admin;
    const dialogs = [
      ['/', (p) => p.getByRole('listitem').getByRole('button', {name: 'Entfernen'}),
       'Grund löschen?'],
      ['/', (p) => p.getByRole('button', {name: 'Löschen'}), 'Wirklich löschen?'],
      ['/users', (p) => p.getByRole('row').filter({hasText: 'berta'}).getByRole('button', {
        name: 'Passwort zurücksetzen'
      }),
       'Passwort wirklich zurücksetzen?'],
      ['/users', (p) => p.getByRole('row').filter({hasText: 'berta'}).getByRole('button', {
        name: 'Löschen'
      }),
       'Nutzer wirklich löschen?'],
    ];
    for (const [path, button, question] of dialogs) {
      await page.goto(path);
      assert.equal(await clickConfirming(page, button(page), {accept: false}), question);
    }
    // Accepted, the handler lets the form go.
    await page.goto('/');
    const loaded = page.waitForEvent('load');
    await clickConfirming(page, page.getByRole('button', {name: 'Löschen'}), {accept: true});
    await loaded;
    assert.equal(await page.getByRole('button', {name: 'Löschen'}).count(), 0);
  });

  it('no page reported a violation or another error', () => {
    assert.deepEqual(admin.errors, []);
  });
});
