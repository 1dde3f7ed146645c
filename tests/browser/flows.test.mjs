// A small team at work, each person at a browser of their own, from the first start on. The
// steps build on each other in order: accounts, reports, reasons, administration, passwords.
import assert from 'node:assert/strict';
import {after, before, describe, it} from 'node:test';

import {clickConfirming, launchBrowser, logIn, newPerson, startServer, submit} from './harness.mjs';

const adminPass = 'Start-Passwort-1';
const carlaPass = 'carla-geheim-1';
let bertaPass = 'berta-geheim-1';

let server;
let browser;
const people = [];

async function person() {
  const someone = await newPerson(browser, server);
  people.push(someone);
  return someone;
}

// The row of a table whose cell holds exactly this text (a user name or a reported name).
function rowOf(page, cellText) {
  return page.getByRole('row').filter({has: page.getByRole('cell', {name: cellText, exact: true})});
}

async function textOf(locator) {
  return (await locator.innerText()).replace(/\s+/g, ' ').trim();
}

async function report(page, name, reason = '') {
  await page.goto('/');
  await page.getByPlaceholder('z.B. max.mustermann').fill(name);
  await page.getByPlaceholder('(optional) Grund zur Meldung').fill(reason);
  await submit(page, page.getByRole('button', {name: 'Melden'}));
}

async function loginMessage(page) {
  return textOf(page.getByText(/^(Ungültige Anmeldedaten|Abgemeldet)$/));
}

describe('a team at work', {timeout: 60_000}, () => {
  let admin;
  let berta;

  before(async () => {
    server = await startServer({adminUser: 'admin', adminPass});
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('first start: the login page names the first account; a wrong password is refused',
     async () => {
       admin = await person();
       const {page} = admin;
       await page.goto('/login');
       const setupLine = page.getByText('Erstbenutzer:');
       assert.equal(await textOf(setupLine), 'Erstbenutzer: admin (bitte nach dem Login ändern)');
       const weight = await setupLine.getByText('admin', {exact: true})
                          .evaluate((el) => getComputedStyle(el).fontWeight);
       assert.ok(Number(weight) >= 700, `the admin's name is bold, weight ${weight}`);

       await logIn(page, 'admin', 'falsch');
       assert.match(page.url(), /\/login\?msg=/);
       assert.equal(await loginMessage(page), 'Ungültige Anmeldedaten');

       await logIn(page, 'admin', adminPass);
       assert.equal(new URL(page.url()).pathname, '/');
       await page.getByText('👤 admin').waitFor();
       assert.equal(await page.getByRole('link', {name: '👥 Nutzer'}).count(), 1);
     });

  it('the admin creates a member and an admin on /users; the member logs in at their own browser',
     async () => {
       const {page} = admin;
       await page.getByRole('link', {name: '👥 Nutzer'}).click();
       await page.waitForURL('**/users');
       for (const [name, password, isAdmin] of [
                ['berta', bertaPass, false], ['carla', carlaPass, true]]) {
         await page.getByPlaceholder('neuer Nutzername').fill(name);
         await page.getByPlaceholder('Passwort', {exact: true}).fill(password);
         await page.getByLabel('Admin', {exact: true}).setChecked(isAdmin);
         await submit(page, page.getByRole('button', {name: 'Anlegen'}));
         const role =
             rowOf(page, name).getByRole('cell', {name: isAdmin ? 'Admin' : 'Nutzer', exact: true});
         assert.equal(
             await role.count(), 1, `${name} is listed as ${isAdmin ? 'Admin' : 'Nutzer'}`);
       }

       berta = await person();
       await logIn(berta.page, 'berta', bertaPass);
       await berta.page.getByText('👤 berta').waitFor();
       assert.equal(await berta.page.getByRole('link', {name: '👥 Nutzer'}).count(), 0);
     });

  it('a report waits for a second person, is confirmed, and then is public', async () => {
    await report(berta.page, 'Troll.König', 'Spam im Forum');
    await report(berta.page, 'noch.offen');
    const bertasRow = rowOf(berta.page, 'Troll.König');
    assert.match(await textOf(bertasRow), /Gemeldet von berta am \d\d\.\d\d\.\d{4} \d\d:\d\d/);
    assert.match(await textOf(bertasRow), /Spam im Forum — berta ·/);
    assert.equal(await bertasRow.getByText('⏳ Wartet auf Bestätigung').count(), 1);
    assert.equal(await bertasRow.getByRole('button', {name: 'Bestätigen'}).count(), 0);

    const {page} = admin;
    await page.goto('/');
    const adminsRow = rowOf(page, 'Troll.König');
    await submit(page, adminsRow.getByRole('button', {name: 'Bestätigen'}));
    assert.equal(await adminsRow.getByText('✔ Bereits bestätigt').count(), 1);
    assert.equal(await adminsRow.getByRole('button', {name: 'Bestätigen'}).count(), 0);
    assert.match(await textOf(adminsRow), /Bestätigt von berta am .* bestätigt von admin am /);

    const visitor = await person();
    await visitor.page.goto('/public');
    assert.equal(await rowOf(visitor.page, 'Troll.König').count(), 1);
    assert.equal(
        await rowOf(visitor.page, 'noch.offen').count(), 0, 'a waiting report is not public');
    for (const [query, listed] of [['könig', true], ['TROLL', true], ['gibt-es-nicht', false]]) {
      await visitor.page.getByPlaceholder('Search…').fill(query);
      await submit(visitor.page, visitor.page.getByRole('button', {name: 'Filter'}));
      assert.equal(
          await rowOf(visitor.page, 'Troll.König').count(), listed ? 1 : 0, `search "${query}"`);
      const none = await visitor.page.getByText('No matching entries').count();
      assert.equal(none, listed ? 0 : 1, `search "${query}"`);
    }
    await visitor.context.close();
  });

  it('reasons: a member adds one; the admin removes one only when the dialog is accepted',
     async () => {
       const bertasRow = rowOf(berta.page, 'Troll.König');
       await bertasRow.getByPlaceholder('Neuen Grund hinzufügen…').fill('Mehrfachkonto');
       await submit(berta.page, bertasRow.getByRole('button', {name: 'Hinzufügen'}));
       assert.match(
           await textOf(bertasRow),
           /Gründe: Spam im Forum — berta · .* Mehrfachkonto — berta · /);

       const {page} = admin;
       await page.goto('/');
       const spam = page.getByRole('listitem').filter({hasText: 'Spam im Forum'});
       const remove = spam.getByRole('button', {name: 'Entfernen'});
       const posts = [];
       const notePost = (request) => request.method() === 'POST' && posts.push(request.url());
       page.on('request', notePost);
       assert.equal(await clickConfirming(page, remove, {accept: false}), 'Grund löschen?');
       await page.evaluate(() => 0);  // the page has finished the submit handler
       page.off('request', notePost);
       assert.deepEqual(posts, [], 'a dismissed dialog sends nothing');
       await page.reload();
       assert.equal(await spam.count(), 1);

       const loaded = page.waitForEvent('load');
       assert.equal(await clickConfirming(page, remove, {accept: true}), 'Grund löschen?');
       await loaded;
       assert.equal(await spam.count(), 0);
       assert.equal(await page.getByRole('listitem').filter({hasText: 'Mehrfachkonto'}).count(), 1);
     });

  it('the admin deletes a report, resets a password, switches a role and deletes a user',
     async () => {
       const {page} = admin;
       await report(page, 'wegwerf');
       let loaded = page.waitForEvent('load');
       const deleteReport = rowOf(page, 'wegwerf').getByRole('button', {name: 'Löschen'});
       assert.equal(await clickConfirming(page, deleteReport, {accept: true}), 'Wirklich löschen?');
       await loaded;
       assert.equal(await rowOf(page, 'wegwerf').count(), 0);
       assert.equal(await rowOf(page, 'Troll.König').count(), 1);

       await page.goto('/users');
       const printed = server.stdoutLines().length;
       loaded = page.waitForEvent('load');
       const reset = rowOf(page, 'berta').getByRole('button', {name: 'Passwort zurücksetzen'});
       assert.equal(
           await clickConfirming(page, reset, {accept: true}), 'Passwort wirklich zurücksetzen?');
       await loaded;
       const lines = server.stdoutLines();
       assert.equal(lines.length, printed + 1, 'one password line on standard output');
       const resetPass = lines.at(-1);
       assert.match(resetPass, /^\S{12}$/);
       const elsewhere = await person();
       await logIn(elsewhere.page, 'berta', bertaPass);
       assert.equal(await loginMessage(elsewhere.page), 'Ungültige Anmeldedaten');
       await logIn(elsewhere.page, 'berta', resetPass);
       await elsewhere.page.getByText('👤 berta').waitFor();
       await elsewhere.context.close();
       bertaPass = resetPass;

       for (const [role, badges] of [['Admin', 1], ['Nutzer', 0]]) {
         await submit(page, rowOf(page, 'berta').getByRole('button', {name: 'Rolle wechseln'}));
         assert.equal(
             await rowOf(page, 'berta').getByRole('cell', {name: role, exact: true}).count(), 1);
         await berta.page.goto('/');
         assert.equal(
             await berta.page.getByRole('link', {name: '👥 Nutzer'}).count(), badges, `as ${role}`);
       }

       loaded = page.waitForEvent('load');
       const deleteUser = rowOf(page, 'carla').getByRole('button', {name: 'Löschen'});
       assert.equal(
           await clickConfirming(page, deleteUser, {accept: true}), 'Nutzer wirklich löschen?');
       await loaded;
       assert.equal(await rowOf(page, 'carla').count(), 0);
       assert.equal(await rowOf(page, 'berta').count(), 1);
       const carla = await person();
       await logIn(carla.page, 'carla', carlaPass);
       assert.equal(await loginMessage(carla.page), 'Ungültige Anmeldedaten');
       await carla.context.close();
     });

  it('own password: a wrong old one is refused; a new one works after logging out', async () => {
    const {page} = berta;
    await page.getByRole('link', {name: '🔒 Passwort'}).click();
    await page.waitForURL('**/me');
    const change = async (oldPass, newPass) => {
      await page.getByPlaceholder('Altes Passwort').fill(oldPass);
      await page.getByPlaceholder('Neues Passwort').fill(newPass);
      await submit(page, page.getByRole('button', {name: 'Speichern'}));
    };
    await change('nicht-meins', 'egal-1');
    assert.equal(await page.getByText('Altes Passwort falsch').count(), 1);
    await change(bertaPass, 'berta-neu-2');
    assert.equal(await page.getByText('Gespeichert').count(), 1);

    await page.getByRole('link', {name: '⬅ Zurück'}).click();
    await page.waitForURL((url) => url.pathname === '/');
    await submit(page, page.getByRole('button', {name: 'Logout'}));
    assert.match(page.url(), /\/login\?msg=Abgemeldet$/);
    assert.equal(await loginMessage(page), 'Abgemeldet');
    await logIn(page, 'berta', bertaPass);
    assert.equal(await loginMessage(page), 'Ungültige Anmeldedaten');
    await logIn(page, 'berta', 'berta-neu-2');
    await page.getByText('👤 berta').waitFor();
  });

  it('the dashboard search finds a part of a name in other letter case', async () => {
    const {page} = berta;
    for (const [query, found, hidden] of [
             ['TROLL.KÖ', 'Troll.König', 'noch.offen'], ['OFFEN', 'noch.offen', 'Troll.König']]) {
      await page.getByPlaceholder('Suche…').fill(query);
      await submit(page, page.getByRole('button', {name: 'Filtern'}));
      assert.equal(await rowOf(page, found).count(), 1, `"${query}" finds ${found}`);
      assert.equal(await rowOf(page, hidden).count(), 0, `"${query}" hides ${hidden}`);
      assert.equal(await page.getByPlaceholder('Suche…').inputValue(), query);
    }
  });

  it('no page logged an error on the way', () => {
    assert.deepEqual(people.flatMap((someone) => someone.errors), []);
  });
});
