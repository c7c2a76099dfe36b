// What the browser tests share: the page served from its build folder on 127.0.0.1, Debian's chromium
// started headless through puppeteer-core, and waits on the page's read-only state query.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {servePage} from '../../scripts/serve-page.mjs';

// The folder holding finlines.html, .js, .wasm and .data.
export function pageDir() {
  const dir = process.env.FINLINES_PAGE_DIR;
  if (!dir || !fs.existsSync(path.join(dir, 'finlines.html')))
    throw new Error('FINLINES_PAGE_DIR must name the folder with finlines.html (scripts/build --web)');
  return dir;
}

export {servePage};

export function chromiumPath() {
  return process.env.FINLINES_CHROMIUM || '/usr/bin/chromium';
}

// One browser for a test file, on a fresh profile.
export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'finlines-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    // WebGL 2 without a GPU: SwiftShader.
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // chromium refuses to run its sandbox as root
  const browser = await puppeteer.launch({executablePath: chromiumPath(), headless: true, args});
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return {browser, close};
}

// Opens the page at a phone's size (CSS pixels) with touch, in a browser context of its own (so with
// empty storage), and collects what it logs and the addresses it asks for. `beforeScripts` runs in the
// page before any of its own; `beforeLoad(page)` before it is opened.
export async function openPage(browser, url, {width = 360, height = 640, scale = 2, beforeScripts = null,
                                              beforeLoad = null} = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const log = [];
  const requests = [];
  page.on('console', (message) => log.push(message.text()));
  page.on('pageerror', (error) => log.push('page error: ' + error.message));
  page.on('request', (request) => requests.push(request.url()));
  if (beforeLoad) await beforeLoad(page);
  if (beforeScripts) await page.evaluateOnNewDocument(beforeScripts);
  await page.setViewport({width, height, deviceScaleFactor: scale, isMobile: true, hasTouch: true});
  await page.goto(url, {waitUntil: 'load'});
  return {page, log, requests, context, close: () => context.close()};
}

export async function state(page) {
  return page.evaluate(() => (window.finlines ? window.finlines.state() : null));
}

// Resolves once the page has run `count` more animation frames; the game runs one step of its loop in each.
export async function frames(page, count = 1) {
  await page.evaluate((n) => new Promise((resolve) => {
    const next = () => (--n <= 0 ? resolve() : requestAnimationFrame(next));
    requestAnimationFrame(next);
  }), count);
}

// Polls the state query until `ready(state)` holds; fails with the last state and the page's log.
export async function waitForState(page, ready, {timeoutMs = 60000, what = 'the state', log = []} = {}) {
  const deadline = Date.now() + timeoutMs;
  let last = null;
  while (Date.now() < deadline) {
    last = await state(page);
    if (last && ready(last)) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}; last state ${JSON.stringify(last)}; page log:\n${log.join('\n')}`);
}
