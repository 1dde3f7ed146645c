// What people on a phone or with a screen reader meet on every page, with enough content to fill
// each one: no axe-core finding (WCAG 2.1 A/AA and best practice) at a phone's and a desktop's
// width, as admin and as member; every table row's cells and actions on screen at both, no inner
// box scrolled sideways, actions 8px clear of each other; 44px tap targets on touch screens; and
// every form reached by Tab and sent by Enter.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {after, before, describe, it} from 'node:test';

import {launchBrowser, logIn, newPerson, startServer, watchErrors} from './harness.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const axeTags = ['wcag2a', 'wcag2aa', 'wcag21aa', 'best-practice'];

// Findings of color-contrast allowed on these elements only, each for colours the look prescribes.
const allowedContrast = [
  'button.danger',  // white on #ef4444: 3.76:1
];

const adminPass = 'admin-geheim-1';
const bertaPass = 'berta-geheim-1';
const longName = 'KontoMitEinemSehrLangenNamenOhneJedeBruchstelle_0123456789abcdefghij';
const longReason = 'EinGrundOhneLeerzeichen,DerLängerIstAlsJedeZeileEinesTelefons_0123456789';

const widths = [
  {width: 375, height: 812},
  {width: 1280, height: 900},
];

// Every page and who looks at it; /users is for admins only.
const pages = [
  {path: '/login', viewers: ['visitor']},
  {path: '/login?msg=Ungültige%20Anmeldedaten', viewers: ['visitor']},
  {path: '/public', viewers: ['visitor']},
  {path: '/', viewers: ['admin', 'member']},
  {path: '/audit', viewers: ['admin', 'member']},
  {path: '/users', viewers: ['admin']},
  {path: '/me', viewers: ['admin', 'member']},
];

async function axeFindings(page) {
  // Evaluated by the test's driver rather than added as a script element, which the pages'
  // content policy blocks like any script it does not name.
  await page.evaluate(readFileSync(axePath, 'utf8'));
  return page.evaluate(async ({tags, allowed}) => {
    const result = await window.axe.run(document, {runOnly: {type: 'tag', values: tags}});
    const isAllowed = (rule, node) => rule === 'color-contrast' &&
        allowed.some((selector) => document.querySelector(node.target[0])?.matches(selector));
    return result.violations
        .map((rule) => ({
               rule: rule.id,
               nodes: rule.nodes.filter((node) => !isAllowed(rule.id, node))
                          .map((node) => node.target.join(' ')),
             }))
        .filter((rule) => rule.nodes.length > 0);
  }, {tags: axeTags, allowed: allowedContrast});
}

// Where the layout fails a reader: boxes scrolled sideways, table cells and row controls beyond
// the viewport's edges, row controls nearer to each other than 8px.
function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = {scrolled: [], offScreen: [], tooClose: []};
    const width = document.documentElement.clientWidth;
    const what = (el) => `${el.tagName.toLowerCase()} "${
        (el.getAttribute('aria-label') ?? el.textContent).trim().slice(0, 40)}"`;
    for (const el of document.querySelectorAll('*')) {
      const {overflowX} = getComputedStyle(el);
      if ((overflowX === 'auto' || overflowX === 'scroll') && el.scrollWidth > el.clientWidth) {
        faults.scrolled.push(`${what(el)}: ${el.scrollWidth} > ${el.clientWidth}`);
      }
    }
    for (const row of document.querySelectorAll('tbody tr')) {
      const controls = [...row.querySelectorAll('button, input:not([type=hidden]), a')];
      for (const el of [...row.cells, ...controls]) {
        const box = el.getBoundingClientRect();
        if (box.left < 0 || box.right > width + 0.5) {
          faults.offScreen.push(`${what(el)} spans ${box.left}..${box.right} of ${width}`);
        }
      }
      const boxes = controls.map((el) => el.getBoundingClientRect());
      for (let i = 0; i < boxes.length; ++i) {
        for (let j = i + 1; j < boxes.length; ++j) {
          const [a, b] = [boxes[i], boxes[j]];
          const gap =
              Math.max(b.left - a.right, a.left - b.right, b.top - a.bottom, a.top - b.bottom);
          if (gap < 7.5) faults.tooClose.push(`${what(controls[i])}, ${what(controls[j])}: ${gap}`);
        }
      }
    }
    return faults;
  });
}

// Tap targets whose hit area is less than 44px high: probed 21px above and below the centre.
function smallTapTargets(page) {
  return page.evaluate(() => {
    const small = [];
    for (const el of document.querySelectorAll(
             'button, input[type=text], input[type=password], a, label:has(input)')) {
      el.scrollIntoView({block: 'center'});
      const box = el.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const hits = [y - 21, y + 21].map((at) => document.elementFromPoint(x, at));
      if (!hits.every((hit) => hit && el.contains(hit))) {
        small.push(`${el.tagName.toLowerCase()} "${el.textContent.trim()}" (${box.height}px)`);
      }
    }
    return small;
  });
}

// Two members at work and a third account: reports in both states, several reasons, and a name
// and a reason with no place to break a line.
async function seed(admin, member) {
  await logIn(admin.page, 'admin', adminPass);
  for (const [username, password] of [
           ['berta', bertaPass], ['ein.sehr.langer.nutzername.x', 'pw']]) {
    await admin.context.request.post('/users/create', {form: {username, password}});
  }
  await logIn(member.page, 'berta', bertaPass);
  const reports = [
    [member, 'max.mustermann', 'Spam in mehreren Kanälen'],
    [member, 'erika.beispiel', 'Beleidigungen im Chat'],
    [admin, 'bot_4711', 'Automatisierte Werbung'],
    [member, 'anna.k', ''],
    [admin, longName, longReason],
    [member, 'Jürgen.Groß', 'Doppeltes Konto'],
  ];
  for (const [who, name, reason] of reports) {
    await who.context.request.post('/report', {form: {name, reason}});
  }
  await admin.context.request.post(
      '/reasons/add', {form: {id: '3', text: 'Link zu einer Phishing-Seite'}});
  for (const id of ['1', '2', '6']) await admin.context.request.post('/confirm', {form: {id}});
  await member.context.request.post('/confirm', {form: {id: '5'}});
}

describe('every page for phones and screen readers', {timeout: 120_000}, () => {
  let server;
  let browser;
  const viewers = {};

  before(async () => {
    server = await startServer({adminUser: 'admin', adminPass});
    browser = await launchBrowser();
    viewers.visitor = await newPerson(browser, server);
    viewers.admin = await newPerson(browser, server);
    viewers.member = await newPerson(browser, server);
    await seed(viewers.admin, viewers.member);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  for (const viewport of widths) {
    for (const {path, viewers: who} of pages) {
      for (const viewer of who) {
        it(`${path} at ${viewport.width}px as ${viewer}`, async () => {
          const page = await viewers[viewer].context.newPage();
          const errors = watchErrors(page);
          await page.setViewportSize(viewport);
          await page.goto(path);
          const faults = await layoutFaults(page);
          assert.deepEqual(faults, {scrolled: [], offScreen: [], tooClose: []});
          assert.deepEqual(await axeFindings(page), []);
          assert.deepEqual(errors, []);
          await page.close();
        });
      }
    }
  }

  it('on a touch screen every tap target is at least 44px high', async () => {
    const cookies = await viewers.admin.context.cookies();
    const touch = await browser.newContext(
        {baseURL: server.url, viewport: widths[0], hasTouch: true, isMobile: true});
    try {
      const page = await touch.newPage();
      for (const path of ['/login', '/public']) {
        await page.goto(path);
        assert.deepEqual(await smallTapTargets(page), [], path);
      }
      await touch.addCookies(cookies);
      for (const path of ['/', '/audit', '/users', '/me']) {
        await page.goto(path);
        assert.deepEqual(await smallTapTargets(page), [], path);
      }
    } finally {
      await touch.close();
    }
  });
});

// Reaches target by Tab from the top of the page; fails after limit presses.
async function tabTo(page, target, limit = 200) {
  const wanted = await target.elementHandle();
  for (let presses = 0; presses < limit; ++presses) {
    await page.keyboard.press('Tab');
    if (await wanted.evaluate((el) => el === document.activeElement)) return;
  }
  assert.fail(`not reached by ${limit} presses of Tab`);
}

// Types each step into what has focus; a step in braces is a key ("{Tab}").
async function typeSteps(page, steps) {
  for (const step of steps) {
    const key = step.match(/^\{(.+)\}$/);
    await (key ? page.keyboard.press(key[1]) : page.keyboard.type(step));
  }
}

function rowOf(page, cellText) {
  return page.getByRole('row').filter({has: page.getByRole('cell', {name: cellText, exact: true})});
}

function button(page, name) {
  return page.getByRole('button', {name, exact: true});
}

describe('every form by keyboard', {timeout: 120_000}, () => {
  let server;
  let browser;
  const people = {};

  before(async () => {
    server = await startServer({adminUser: 'admin', adminPass});
    browser = await launchBrowser();
    people.admin = await newPerson(browser, server);
    people.member = await newPerson(browser, server);
    people.visitor = await newPerson(browser, server);
    await logIn(people.admin.page, 'admin', adminPass);
    await people.admin.context.request.post(
        '/users/create', {form: {username: 'berta', password: bertaPass}});
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  // In order: each form's effect is what the next one works on.
  const cases = [
    {
      form: 'login',
      who: 'member',
      path: '/login',
      target: (page) => page.getByLabel('Nutzername'),
      steps: ['berta', '{Tab}', bertaPass],
      sent: async (page) => page.getByText('👤 berta').waitFor(),
    },
    {
      form: 'report',
      who: 'member',
      path: '/',
      target: (page) => page.getByLabel('z.B. max.mustermann'),
      steps: ['tasten.test', '{Tab}', 'per Tastatur'],
      sent: async (page) => rowOf(page, 'tasten.test').getByText('per Tastatur').waitFor(),
    },
    {
      form: 'add a reason',
      who: 'admin',
      path: '/',
      target: (page) => rowOf(page, 'tasten.test').getByLabel('Neuen Grund hinzufügen'),
      steps: ['zweiter Grund'],
      sent: async (page) => rowOf(page, 'tasten.test').getByText('zweiter Grund').waitFor(),
    },
    {
      form: 'search',
      who: 'admin',
      path: '/',
      target: (page) => page.getByLabel('Suche'),
      steps: ['TASTEN'],
      sent: async (page) => assert.equal(new URL(page.url()).search, '?q=TASTEN'),
    },
    {
      form: 'confirm',
      who: 'admin',
      path: '/',
      target: (page) => button(page, 'Bestätigen: tasten.test'),
      sent: async (page) => rowOf(page, 'tasten.test').getByText('✔ Bereits bestätigt').waitFor(),
    },
    {
      form: 'remove a reason',
      who: 'admin',
      path: '/',
      target: (page) => button(page, 'Entfernen: zweiter Grund'),
      confirm: true,
      sent: async (page) => assert.equal(await page.getByText('zweiter Grund').count(), 0),
    },
    {
      form: 'public search',
      who: 'visitor',
      path: '/public',
      target: (page) => page.getByLabel('Search'),
      steps: ['tasten'],
      sent: async (page) => rowOf(page, 'tasten.test').waitFor(),
    },
    {
      form: 'delete a report',
      who: 'admin',
      path: '/',
      target: (page) => button(page, 'Löschen: tasten.test'),
      confirm: true,
      sent: async (page) => assert.equal(await rowOf(page, 'tasten.test').count(), 0),
    },
    {
      form: 'create a user',
      who: 'admin',
      path: '/users',
      target: (page) => page.getByLabel('neuer Nutzername'),
      steps: ['kim', '{Tab}', 'kim-geheim-1', '{Tab}', '{Space}', '{Shift+Tab}'],
      sent: async (page) =>
          rowOf(page, 'kim').getByRole('cell', {name: 'Admin', exact: true}).waitFor(),
    },
    {
      form: 'reset a password',
      who: 'admin',
      path: '/users',
      target: (page) => button(page, 'Passwort zurücksetzen: kim'),
      confirm: true,
      sent: async () => assert.equal(server.stdoutLines().length, 1),
    },
    {
      form: 'switch a role',
      who: 'admin',
      path: '/users',
      target: (page) => button(page, 'Rolle wechseln: kim'),
      sent: async (page) =>
          rowOf(page, 'kim').getByRole('cell', {name: 'Nutzer', exact: true}).waitFor(),
    },
    {
      form: 'delete a user',
      who: 'admin',
      path: '/users',
      target: (page) => button(page, 'Löschen: kim'),
      confirm: true,
      sent: async (page) => assert.equal(await rowOf(page, 'kim').count(), 0),
    },
    {
      form: 'own password',
      who: 'member',
      path: '/me',
      target: (page) => page.getByLabel('Altes Passwort'),
      steps: [bertaPass, '{Tab}', 'berta-neu-2'],
      sent: async (page) => page.getByText('Gespeichert').waitFor(),
    },
    {
      form: 'logout',
      who: 'member',
      path: '/',
      target: (page) => button(page, 'Logout'),
      sent: async (page) => page.getByText('Abgemeldet').waitFor(),
    },
  ];

  for (const c of cases) {
    it(`${c.form}: reached by Tab, sent by Enter`, async () => {
      const {page} = people[c.who];
      await page.goto(c.path);
      await tabTo(page, c.target(page));
      await typeSteps(page, c.steps ?? []);
      if (c.confirm) page.once('dialog', (dialog) => dialog.accept());
      const loaded = page.waitForEvent('load');
      await page.keyboard.press('Enter');
      await loaded;
      await c.sent(page);
    });
  }

  it('no page logged an error on the way', () => {
    assert.deepEqual(Object.values(people).flatMap((someone) => someone.errors), []);
  });
});
