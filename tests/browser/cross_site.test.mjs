// A member logged in at her browser opens a page of another origin, which posts forms to the
// server at once: a login with the attacker's own account, a logout, a report. The server
// refuses each with 403, so her cookies, the audit log and the register stay as they were.
import assert from 'node:assert/strict';
import {createServer} from 'node:http';
import {after, before, describe, it} from 'node:test';

import {launchBrowser, logIn, newPerson, startServer, submit} from './harness.mjs';

const adminPass = 'Start-Passwort-1';
const malloryPass = 'mallory-geheim-1';

// The attacker's page for each form: it posts itself as soon as it loads.
function attackPage(target, path, fields) {
  const inputs = Object.entries(fields)
                     .map(([name, value]) => `<input name="${name}" value="${value}">`)
                     .join('');
  return `<!doctype html><title>Gewinnspiel</title>` +
      `<form method="post" action="${target}${path}">${inputs}</form>` +
      `<script>document.forms[0].submit();</script>`;
}

// Serves the attacker's pages on a loopback port of its own: /login, /logout, /report?name=….
function startAttacker(target) {
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://attacker');
    const forms = {
      '/login': {username: 'mallory', password: malloryPass},
      '/logout': {},
      '/report': {name: url.searchParams.get('name') ?? '', reason: 'untergeschoben'},
    };
    const fields = forms[url.pathname];
    if (!fields) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
    res.end(attackPage(target, url.pathname, fields));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

async function auditRows(page) {
  await page.goto('/audit');
  return page.locator('tbody tr').allInnerTexts();
}

// The session cookie and the device cookie, which is sent to /login only.
async function serverCookies(context, url) {
  return (await context.cookies([url, `${url}/login`]))
      .map(({name, value}) => `${name}=${value}`)
      .sort();
}

describe('forms posted from another origin', {timeout: 60_000}, () => {
  let server;
  let attacker;
  let browser;
  let admin;

  before(async () => {
    server = await startServer({adminUser: 'admin', adminPass});
    attacker = await startAttacker(server.url);
    browser = await launchBrowser();
    admin = await newPerson(browser, server);
    // The attacker holds an account of his own: the login below would succeed from here.
    await logIn(admin.page, 'admin', adminPass);
    await admin.page.goto('/users');
    await admin.page.getByPlaceholder('neuer Nutzername').fill('mallory');
    await admin.page.getByPlaceholder('Passwort', {exact: true}).fill(malloryPass);
    await submit(admin.page, admin.page.getByRole('button', {name: 'Anlegen'}));
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    await new Promise((done) => (attacker ? attacker.close(done) : done()));
  });

  // 127.0.0.1 on another port is the same site (her Lax cookies go along); localhost is another.
  for (const host of ['127.0.0.1', 'localhost']) {
    it(`a page on ${host}, another port, changes nothing`, async () => {
      const {page, context} = admin;
      const origin = `http://${host}:${attacker.address().port}`;
      const name = `untergeschoben.${host}`;
      const cookiesBefore = await serverCookies(context, server.url);
      const auditBefore = await auditRows(page);

      for (const path of ['/login', '/logout', `/report?name=${name}`]) {
        const target = server.url + path.replace(/\?.*/, '');
        const answered = page.waitForResponse(
            (res) => res.url() === target && res.request().method() === 'POST');
        await page.goto(origin + path);
        const res = await answered;
        const site = await res.request().headerValue('sec-fetch-site');
        assert.equal(res.status(), 403, `${path} from ${origin} (Sec-Fetch-Site: ${site})`);
      }

      assert.deepEqual(await serverCookies(context, server.url), cookiesBefore, 'her cookies');
      assert.deepEqual(await auditRows(page), auditBefore, 'the audit log');
      await page.goto('/');
      await page.getByText('👤 admin').waitFor();
      assert.equal(await page.getByRole('cell', {name, exact: true}).count(), 0, 'the register');
    });
  }

  it('the same forms from the server\'s own pages work, the attacker\'s login too', async () => {
    const {page, context} = admin;
    await page.goto('/');
    await page.getByPlaceholder('z.B. max.mustermann').fill('eigene.meldung');
    await submit(page, page.getByRole('button', {name: 'Melden'}));
    assert.equal(await page.getByRole('cell', {name: 'eigene.meldung', exact: true}).count(), 1);

    await submit(page, page.getByRole('button', {name: 'Logout'}));
    assert.match(page.url(), /\/login\?msg=Abgemeldet$/);
    await logIn(page, 'mallory', malloryPass);
    await page.getByText('👤 mallory').waitFor();
    const names = (await serverCookies(context, server.url)).map((c) => c.split('=')[0]);
    assert.deepEqual(names, ['session', 'session_device']);
  });
});
