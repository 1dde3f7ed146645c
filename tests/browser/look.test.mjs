// The dark look of every page, read from the computed styles, at a phone's and a desktop's width:
// colours, card, buttons, pills, container width, no sideways scrolling, no console error. Each
// page is also saved as a screenshot in build/screenshots/.
import assert from 'node:assert/strict';
import {join} from 'node:path';
import {after, before, describe, it} from 'node:test';

import {ensureScreenshotDir, launchBrowser, logIn, newPerson, screenshotDir, startServer, submit, watchErrors} from './harness.mjs';

const rgb = {
  pageTop: 'rgb(11, 18, 32)',
  pageBottom: 'rgb(15, 23, 42)',
  text: 'rgb(229, 231, 235)',
  card: 'rgb(17, 24, 39)',
  line: 'rgb(31, 41, 55)',
  accent: 'rgb(6, 182, 212)',
  onAccent: 'rgb(0, 16, 24)',
  danger: 'rgb(239, 68, 68)',
  white: 'rgb(255, 255, 255)',
  muted: 'rgb(156, 163, 175)',
  warning: 'rgb(245, 158, 11)',
  success: 'rgb(16, 185, 129)',
  pillLine: 'rgb(43, 55, 74)',
  inputLine: 'rgb(39, 50, 68)',
};

const buttonShape = {
  padding: '10px 14px',
  borderStyle: 'none',
  borderRadius: '12px',
  cursor: 'pointer'
};
const look = {
  page: {margin: '0px', color: rgb.text, fontSize: '16px', lineHeight: '23.2px'},
  card: {
    backgroundColor: rgb.card,
    border: `1px solid ${rgb.line}`,
    borderRadius: '16px',
    boxShadow: 'rgba(0, 0, 0, 0.25) 0px 10px 30px 0px',
    marginBottom: '16px',
  },
  accent: {...buttonShape, backgroundColor: rgb.accent, color: rgb.onAccent},
  secondary: {...buttonShape, backgroundColor: rgb.line, color: rgb.text, fontWeight: '700'},
  danger: {...buttonShape, backgroundColor: rgb.danger, color: rgb.white, fontWeight: '700'},
  badge: {
    padding: '4px 10px',
    backgroundColor: rgb.pageTop,
    border: `1px solid ${rgb.line}`,
    color: rgb.muted,
    fontSize: '12px',
    fullyRounded: true,
  },
  input: {
    padding: '12px 14px',
    border: `1px solid ${rgb.inputLine}`,
    borderRadius: '12px',
    backgroundColor: rgb.pageTop,
    color: rgb.text,
  },
  headerCell: {
    color: rgb.muted,
    fontWeight: '600',
    textAlign: 'left',
    fontSize: '14px',
    padding: '12px 10px'
  },
  pill: {
    fontSize: '12px',
    padding: '4px 8px',
    border: `1px solid ${rgb.pillLine}`,
    backgroundColor: rgb.pageTop,
    fullyRounded: true
  },
  muted: {color: rgb.muted},
  link: {color: rgb.accent},
};

// Every page, who looks at it, and which of its parts show which building block. `frame` is
// either the container's maximum width or the width rule of the single centred card.
const pages = [
  {
    name: 'login',
    path: '/login',
    viewer: 'visitor',
    heading: 'Anmeldung',
    frame: {card: 420},
    cardPadding: '24px',
    accent: {name: 'Einloggen', fontWeight: '800'},
    badge: '🌐 View public Entries',
    muted: (page) => page.getByText('Erstbenutzer:'),
    input: (page) => page.getByLabel('Passwort'),
  },
  {
    name: 'dashboard',
    path: '/',
    viewer: 'admin',
    heading: 'Gemeldete Benutzernamen',
    frame: {container: 1200},
    cardPadding: '20px',
    accent: {name: 'Melden', fontWeight: '700'},
    secondary: 'Filtern',
    danger: 'Löschen',
    badge: '🪪 Audit',
    pills: true,
    table: 'Aktion',
    muted: (page) => page.getByText('Letzte 8 Ereignisse'),
    input: (page) => page.getByPlaceholder('z.B. max.mustermann'),
  },
  {
    name: 'public',
    path: '/public',
    viewer: 'visitor',
    heading: 'Public list of confirmed entries',
    frame: {container: 880},
    cardPadding: '20px',
    accent: {name: 'Filter', fontWeight: '700'},
    link: '🔒 Login',
    table: 'Benutzername',
    muted: (page) => page.getByText('Only confirmed entries are displayed.'),
    input: (page) => page.getByPlaceholder('Search…'),
  },
  {
    name: 'audit',
    path: '/audit',
    viewer: 'berta',
    heading: 'Audit-Log (vollständig)',
    frame: {container: 980},
    cardPadding: '20px',
    badge: '⬅ Zurück',
    table: 'Zeit',
    muted: (page) => page.getByRole('row').nth(1).getByRole('cell').first(),
  },
  {
    name: 'users',
    path: '/users',
    viewer: 'admin',
    heading: 'Nutzerverwaltung',
    frame: {container: 980},
    cardPadding: '20px',
    accent: {name: 'Anlegen', fontWeight: '700'},
    secondary: 'Passwort zurücksetzen',
    danger: 'Löschen',
    badge: '⬅ Zurück',
    table: 'Erstellt',
    muted: (page) => page.getByRole('row').nth(1).getByRole('cell').nth(2),
    input: (page) => page.getByPlaceholder('neuer Nutzername'),
  },
  {
    name: 'me',
    path: '/me',
    viewer: 'berta',
    heading: 'Passwort ändern',
    frame: {card: 480},
    cardPadding: '24px',
    accent: {name: 'Speichern', fontWeight: '800'},
    link: '⬅ Zurück',
    input: (page) => page.getByPlaceholder('Altes Passwort'),
  },
];

const widths = [
  {width: 375, height: 812},
  {width: 1280, height: 900},
];

// The computed values of the keys of `wanted` for one element; fullyRounded says whether its
// corner radius is at least half its height (a pill).
async function styleOf(locator, wanted) {
  return locator.first().evaluate((el, keys) => {
    const style = getComputedStyle(el);
    const values = {};
    for (const key of keys) {
      values[key] = key === 'fullyRounded' ?
          parseFloat(style.borderTopLeftRadius) >= el.getBoundingClientRect().height / 2 :
          style[key];
    }
    return values;
  }, Object.keys(wanted));
}

async function assertLook(locator, wanted, what) {
  assert.ok(await locator.count() > 0, `${what} is on the page`);
  assert.deepEqual(await styleOf(locator, wanted), wanted, what);
}

// A button by the text it shows; a row's button is named after its row for screen readers.
function buttonShowing(page, text) {
  return page.getByRole('button').filter({hasText: new RegExp(`^${text}$`)});
}

// What a reader sees as the card around a heading: its nearest ancestor with a background of its
// own.
function cardAround(heading) {
  return heading.locator('xpath=ancestor::*[not(self::html or self::body)]')
      .evaluateAll((elements) => {
        const painted = elements.reverse().find(
            (el) => getComputedStyle(el).backgroundColor !== 'rgba(0, 0, 0, 0)');
        painted?.setAttribute('data-look-card', '');
        return Boolean(painted);
      });
}

async function checkFrame(page, frame, viewport) {
  const card = page.locator('[data-look-card]');
  const box = await card.boundingBox();
  const viewportWidth = await page.evaluate(() => document.documentElement.clientWidth);
  if (frame.card) {
    const wantedWidth = Math.min(frame.card, 0.94 * viewport.width);
    assert.ok(
        Math.abs(box.width - wantedWidth) < 0.6,
        `card ${box.width}px wide, wanted min(${frame.card}px, 94vw) = ${wantedWidth}px`);
    assert.ok(
        Math.abs(box.x - (viewportWidth - box.x - box.width)) < 1, 'the card is centred across');
    if (box.height < viewport.height) {
      assert.ok(
          Math.abs(box.y - (viewport.height - box.y - box.height)) < 1,
          'the card is centred top to bottom');
    }
    return;
  }
  const container = await card.evaluate((el) => {
    for (let at = el.parentElement; at; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.maxWidth !== 'none') {
        const box = at.getBoundingClientRect();
        return {
          maxWidth: style.maxWidth,
          marginTop: style.marginTop,
          marginBottom: style.marginBottom,
          paddingLeft: style.paddingLeft,
          paddingRight: style.paddingRight,
          left: box.left,
          right: box.right
        };
      }
    }
    return null;
  });
  assert.ok(container, 'the cards sit in a container of limited width');
  const {left, right, ...rules} = container;
  assert.deepEqual(rules, {
    maxWidth: `${frame.container}px`,
    marginTop: '40px',
    marginBottom: '40px',
    paddingLeft: '16px',
    paddingRight: '16px'
  });
  assert.ok(Math.abs(left - (viewportWidth - right)) < 1, 'the container is centred');
}

async function checkLook(page, view, viewport) {
  await assertLook(page.locator('body'), look.page, 'page');
  const body = await styleOf(page.locator('body'), {backgroundImage: '', fontFamily: ''});
  assert.match(
      body.backgroundImage,
      /^linear-gradient\((?:180deg, |to bottom, )?rgb\(11, 18, 32\)(?: 0%)?, rgb\(15, 23, 42\)(?: 100%)?\)$/);
  assert.match(
      body.fontFamily, /^system-ui, -apple-system, "?Segoe UI"?, Roboto, Helvetica, Arial$/);

  const heading = page.getByRole('heading', {name: view.heading, exact: true});
  assert.ok(await cardAround(heading), `a card around "${view.heading}"`);
  const card = page.locator('[data-look-card]');
  await assertLook(card, {...look.card, padding: view.cardPadding}, 'card');
  await checkFrame(page, view.frame, viewport);

  if (view.input) await assertLook(view.input(page), look.input, 'text input');
  if (view.accent) {
    await assertLook(
        buttonShowing(page, view.accent.name), {...look.accent, fontWeight: view.accent.fontWeight},
        'accent button');
  }
  if (view.secondary)
    await assertLook(buttonShowing(page, view.secondary), look.secondary, 'secondary button');
  if (view.danger) await assertLook(buttonShowing(page, view.danger), look.danger, 'danger button');
  if (view.badge)
    await assertLook(page.getByRole('link', {name: view.badge, exact: true}), look.badge, 'badge');
  if (view.link)
    await assertLook(page.getByRole('link', {name: view.link, exact: true}), look.link, 'link');
  if (view.table)
    await assertLook(
        page.getByRole('columnheader', {name: view.table, exact: true}), look.headerCell,
        'table header');
  if (view.muted) await assertLook(view.muted(page), look.muted, 'muted text');
  if (view.pills) {
    for (const [status, color] of [['Gemeldet', rgb.warning], ['Bestätigt', rgb.success]]) {
      await assertLook(
          page.getByRole('cell').getByText(status, {exact: true}), {...look.pill, color},
          `status pill "${status}"`);
    }
  }
}

// Words of table cells that the layout broke across lines other than at a hyphen (a squeezed column
// shows a name letter by letter); a table too wide for a phone scrolls inside its card instead.
function wordsSplitInTables(page) {
  return page.evaluate(() => {
    const split = [];
    for (const cell of document.querySelectorAll('th, td')) {
      const texts = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
      for (let node = texts.nextNode(); node; node = texts.nextNode()) {
        for (const word of node.data.matchAll(/[^\s-]+/g)) {
          const range = document.createRange();
          range.setStart(node, word.index);
          range.setEnd(node, word.index + word[0].length);
          const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
          if (lines.size > 1) split.push(word[0]);
        }
      }
    }
    return split;
  });
}

describe('the look of every page', {timeout: 60_000}, () => {
  let server;
  let browser;
  const viewers = {};

  before(async () => {
    ensureScreenshotDir();
    server = await startServer({adminUser: 'admin', adminPass: 'admin-geheim-1'});
    browser = await launchBrowser();
    viewers.visitor = await newPerson(browser, server);
    viewers.admin = await newPerson(browser, server);
    viewers.berta = await newPerson(browser, server);
    await seed(viewers.admin, viewers.berta);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  for (const viewport of widths) {
    for (const view of pages) {
      it(`${view.name} at ${viewport.width}px`, async () => {
        const page = await viewers[view.viewer].context.newPage();
        const errors = watchErrors(page);
        await page.setViewportSize(viewport);
        await page.goto(view.path);
        await page.screenshot(
            {path: join(screenshotDir, `${view.name}-${viewport.width}.png`), fullPage: true});

        await checkLook(page, view, viewport);
        const scroll = await page.evaluate(() => ({
                                             scrollWidth: document.documentElement.scrollWidth,
                                             clientWidth: document.documentElement.clientWidth
                                           }));
        assert.ok(
            scroll.scrollWidth <= scroll.clientWidth,
            `no sideways scrolling: ${JSON.stringify(scroll)}`);
        assert.deepEqual(await wordsSplitInTables(page), [], 'words in table cells stay whole');
        assert.deepEqual(errors, []);
        await page.close();
      });
    }
  }
});

// Enough of a team's work that every page has something to show: two members, reports in
// both states, some with several reasons.
async function seed(admin, berta) {
  await logIn(admin.page, 'admin', 'admin-geheim-1');
  await admin.context.request.post(
      '/users/create', {form: {username: 'berta', password: 'berta-geheim-1'}});
  await logIn(berta.page, 'berta', 'berta-geheim-1');
  const reports = [
    ['berta', 'max.mustermann', 'Spam in mehreren Kanälen'],
    ['berta', 'erika.beispiel', 'Beleidigungen im Chat'],
    ['admin', 'bot_4711', 'Automatisierte Werbung'],
    ['berta', 'anna.k', ''],
    ['berta', 'Jürgen.Groß', 'Doppeltes Konto'],
  ];
  for (const [who, name, reason] of reports) {
    await (who === 'admin' ? admin : berta).context.request.post('/report', {form: {name, reason}});
  }
  const {page} = admin;
  await page.goto('/');
  for (const name of ['max.mustermann', 'erika.beispiel', 'Jürgen.Groß']) {
    const row = page.getByRole('row').filter({has: page.getByRole('cell', {name, exact: true})});
    await submit(page, row.getByRole('button', {name: 'Bestätigen'}));
  }
  const bot = berta.page.getByRole('row').filter(
      {has: berta.page.getByRole('cell', {name: 'bot_4711', exact: true})});
  await berta.page.goto('/');
  await bot.getByPlaceholder('Neuen Grund hinzufügen…').fill('Link zu einer Phishing-Seite');
  await submit(berta.page, bot.getByRole('button', {name: 'Hinzufügen'}));
}
