// What every browser test needs: the real server binary on a loopback port of its own, Debian's
// chromium driven by playwright-core, and one browser context per person.
import {spawn} from 'node:child_process';
import {accessSync, constants, copyFileSync, mkdirSync, mkdtempSync, rmSync} from 'node:fs';
import {connect} from 'node:net';
import {tmpdir} from 'node:os';
import {delimiter, dirname, join, resolve} from 'node:path';
import {setTimeout as sleep} from 'node:timers/promises';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const screenshotDir = join(repoRoot, 'build', 'screenshots');

const launchFlags = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const portWaitMs = 10_000;
const actionTimeoutMs = 10_000;

function isExecutable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// The installed chromium only: a browser download is never wanted here.
function chromiumPath() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    if (dir && isExecutable(join(dir, 'chromium'))) return join(dir, 'chromium');
  }
  throw new Error('chromium not found on PATH; install it or set CHROMIUM_PATH');
}

export function launchBrowser() {
  return chromium.launch({executablePath: chromiumPath(), headless: true, args: launchFlags});
}

function accepts(port) {
  return new Promise((done) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      done(true);
    });
    socket.once('error', () => done(false));
  });
}

// Starts the binary with its own directory and data file (a copy of dataFile when given, else
// none) on a port the system picks, and waits until its start notice names the port and the port
// accepts.
export async function startServer({adminUser = 'admin', adminPass, dataFile}) {
  const binary = resolve(repoRoot, process.env.PELLOMAR_BINARY ?? 'build/pellomar');
  const dir = mkdtempSync(join(tmpdir(), 'pellomar-browser-'));
  if (dataFile) copyFileSync(dataFile, join(dir, 'data.json'));
  const env = {...process.env, ADDR: '127.0.0.1:0', DATA_FILE: join(dir, 'data.json')};
  env.ADMIN_USER = adminUser;
  env.ADMIN_PASS = adminPass;
  delete env.COOKIE_NAME;
  delete env.APP_SECRET;

  const child = spawn(binary, [], {cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe']});
  let stdout = '';
  let stderr = '';
  let exited = false;
  child.stdout.setEncoding('utf8').on('data', (chunk) => (stdout += chunk));
  child.stderr.setEncoding('utf8').on('data', (chunk) => (stderr += chunk));
  const exit = new Promise((done) => child.once('close', done)).then(() => (exited = true));
  child.once('error', (err) => (stderr += String(err)));

  let port = 0;
  const server = {
    get url() {
      return `http://127.0.0.1:${port}`;
    },
    stderr: () => stderr,
    // The lines of standard output so far: the passwords handed out by resets.
    stdoutLines: () => stdout.split('\n').filter((line) => line !== ''),
    async stop() {
      if (!exited && child.pid) process.kill(child.pid, 'SIGTERM');
      await Promise.race([exit, sleep(3_000)]);
      if (!exited && child.pid) process.kill(child.pid, 'SIGKILL');
      await exit;
      rmSync(dir, {recursive: true, force: true});
    },
  };

  const deadline = Date.now() + portWaitMs;
  while (!port || !(await accepts(port))) {
    if (exited || Date.now() > deadline) {
      await server.stop();
      throw new Error(`server did not start (${binary}):\n${stderr}`);
    }
    port = Number(/Server läuft auf 127\.0\.0\.1:(\d+)/.exec(stderr)?.[1] ?? 0);
    await sleep(port ? 0 : 20);
  }
  return server;
}

// One person at one browser: a context of their own (own cookies), and the errors its pages log.
export async function newPerson(browser, server, viewport = {
  width: 1280,
  height: 900
}) {
  const context = await browser.newContext({baseURL: server.url, viewport});
  context.setDefaultTimeout(actionTimeoutMs);
  await context.addInitScript(reportPolicyViolations);
  const errors = [];
  context.on('page', (page) => watchErrors(page, errors));
  const page = await context.newPage();
  return {context, page, errors};
}

// Runs in every page: whatever the content policy blocks becomes a console error, which the
// tests collect like any other.
function reportPolicyViolations() {
  document.addEventListener('securitypolicyviolation', (event) => {
    console.error(`CSP violation: ${event.effectiveDirective} ${event.sample}`);
  });
}

// Collects what the page reports as an error (console errors, failed loads, uncaught exceptions).
export function watchErrors(page, errors = []) {
  page.on('console', (msg) => {
    if (msg.type() === 'error') errors.push(`${page.url()}: ${msg.text()}`);
  });
  page.on('pageerror', (err) => errors.push(`${page.url()}: ${err.message}`));
  return errors;
}

// Clicks something that sends a form and waits until the answer page has loaded.
export async function submit(page, locator) {
  const loaded = page.waitForEvent('load');
  await locator.click();
  await loaded;
}

export async function logIn(page, name, password) {
  await page.goto('/login');
  await page.getByLabel('Nutzername').fill(name);
  await page.getByLabel('Passwort').fill(password);
  await submit(page, page.getByRole('button', {name: 'Einloggen'}));
}

// A fresh server with its first account "admin", a browser, and the admin logged in there.
export async function startWithAdmin(adminPass) {
  const server = await startServer({adminUser: 'admin', adminPass});
  const browser = await launchBrowser();
  const admin = await newPerson(browser, server);
  await logIn(admin.page, 'admin', adminPass);
  return {server, browser, admin};
}

export function ensureScreenshotDir() {
  mkdirSync(screenshotDir, {recursive: true});
}

// Clicks a button that asks the browser to confirm; answers the dialog and gives its message.
// Fails after the default timeout when no dialog comes up.
export async function clickConfirming(page, locator, {accept}) {
  const clicked = locator.click();
  const dialog = await page.waitForEvent('dialog');
  const message = dialog.message();
  await (accept ? dialog.accept() : dialog.dismiss());
  await clicked;
  return message;
}
