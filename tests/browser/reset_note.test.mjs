// The admin resets a password at the browser and reads it off the list, once: neither going back
// to the list nor reloading it shows it again, and no address the browser visits holds it.
import assert from 'node:assert/strict';
import {after, before, describe, it} from 'node:test';

import {clickConfirming, startWithAdmin} from './harness.mjs';

const adminPass = 'Notiz-Passwort-1';

describe('the password of a reset', {timeout: 60_000}, () => {
  let server;
  let browser;
  let admin;

  before(async () => {
    ({server, browser, admin} = await startWithAdmin(adminPass));
    await admin.context.request.post('/users/create',
                                     {form: {username: 'kim', password: 'kim-geheim-1'}});
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('is shown once to the admin who reset it, never after Back or a reload', async () => {
    const {page, errors} = admin;
    const visited = [];
    page.on('framenavigated', (frame) => {
      if (frame === page.mainFrame()) visited.push(frame.url());
    });
    const notes = page.locator('p.notice');

    await page.goto('/users');
    assert.equal(await notes.count(), 0);
    const loaded = page.waitForEvent('load');
    const reset = page.getByRole('button', {name: 'Passwort zurücksetzen: kim'});
    assert.equal(
        await clickConfirming(page, reset, {accept: true}), 'Passwort wirklich zurücksetzen?');
    await loaded;
    assert.equal(new URL(page.url()).pathname, '/users');
    const password = server.stdoutLines().at(-1);
    assert.match(password ?? '', /^\S{12}$/, 'standard output keeps its line');
    assert.deepEqual(await notes.allInnerTexts(), [`Neues Passwort für kim: ${password}`]);

    await page.getByRole('link', {name: '⬅ Zurück'}).click();
    await page.getByText('👤 admin').waitFor();
    await page.goBack();
    assert.equal(new URL(page.url()).pathname, '/users');
    await page.getByRole('heading', {name: 'Nutzerverwaltung'}).waitFor();
    assert.equal(await notes.count(), 0, 'Back shows the list without the password');
    await page.reload();
    await page.getByRole('heading', {name: 'Nutzerverwaltung'}).waitFor();
    assert.equal(await notes.count(), 0, 'a reload shows the list without the password');

    for (const url of visited) assert.ok(!url.includes(password), url);
    assert.deepEqual(errors, []);
  });
});
