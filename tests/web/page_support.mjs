// What the browser tests share: the page served from its build folder on 127.0.0.1, Debian's chromium
// started headless through puppeteer-core, and waits on the page's read-only state query.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';
import {after, before} from 'node:test';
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

// The page served and one browser for the test file that calls this, from its before hook to its after
// hook: `browser` and `url` are set before the first test, and `open(options)` is openPage on them. With
// `serve: false` only the browser, for a file that serves copies of the page itself.
export function servedBrowser({serve = true} = {}) {
  const session = {browser: null, url: null, open: (options) => openPage(session.browser, session.url, options)};
  let served = null;
  let launched = null;
  before(async () => {
    if (serve) {
      served = await servePage(pageDir());
      session.url = served.url;
    }
    launched = await launchBrowser();
    session.browser = launched.browser;
  });
  after(async () => {
    await launched?.close();
    await served?.close();
  });
  return session;
}

// Opens the page at a phone's size (CSS pixels) with touch, in a browser context of its own (so with
// empty storage), and collects what it logs and the addresses it asks for. `beforeScripts` runs in the
// page before any of its own; `beforeLoad(page)` before it is opened.
export async function openPage(browser, url, options = {}) {
  const context = await browser.createBrowserContext();
  const opened = await openPageIn(context, url, options);
  return {...opened, context, close: () => context.close()};
}

// The same in a browser context already open, so with its storage: the game as a player reopens it.
export async function openPageIn(context, url, {width = 360, height = 640, scale = 2, beforeScripts = null,
                                                beforeLoad = null} = {}) {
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
  return {page, log, requests};
}

// A page script that leaves a save holding `values` (money, fish counts ...) as the journal the page puts
// back at its start, once per browser context: the game opens on it as on a phone that played before.
// The save is made by the native game's store tool, from `native` (the native build tree).
export function savedGame(values, native = process.env.FINLINES_NATIVE_BUILD) {
  if (!native) throw new Error('FINLINES_NATIVE_BUILD must name the native build tree (it makes the save)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'finlines-saved-game-'));
  const file = path.join(dir, 'save.db');
  for (const [key, value] of Object.entries(values))
    execFileSync(path.join(native, 'src/app/finlines'), ['store', 'set', key, String(value), '--save', file]);
  const bytes = fs.readFileSync(file);
  const Journal = createRequire(import.meta.url)('../../src/app/web/save_journal.js');
  const journal = JSON.stringify({format: Journal.format, generation: 1, files: {
    'save.db': {size: bytes.length, crc32: Journal.crc32(bytes), data: bytes.toString('base64')}}});
  fs.rmSync(dir, {recursive: true, force: true});
  return `if (!localStorage.getItem('finlines-test-seeded')) {
    localStorage.setItem('finlines-test-seeded', '1');
    localStorage.setItem('finlines-save-journal', ${JSON.stringify(journal)});
  }`;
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

export const inLevel = (s) => s.scene >= 1 && s.money !== null && s.fish.length > 0;

// A finger pressed on `from`, moved there in steps a frame or two apart (however slow the frames are),
// lifted at `to`.
export async function drag(page, from, to) {
  await page.touchscreen.touchStart(from[0], from[1]);
  await frames(page, 2);
  const steps = 20;
  for (let i = 1; i <= steps; ++i) {
    const t = i / steps;
    await page.touchscreen.touchMove(from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t);
    await frames(page, 2);
  }
  await page.touchscreen.touchEnd();
}

export async function tap(page, at) {
  await page.touchscreen.touchStart(at[0], at[1]);
  await frames(page, 3);
  await page.touchscreen.touchEnd();
}

// Draws a fish that is in the tank (not out on its route) to the drop point until a trip earns money.
// Each wait ends on what the game shows, measured on its own clock, so slow frames only make it longer.
export async function earnOnce(page, log) {
  const attempts = 8;
  for (let attempt = 0; attempt < attempts; ++attempt) {
    const before = await waitForState(page, (s) => inLevel(s) && s.fish.some((f) => !f.onRoute && f.screen), {
      what: 'a fish in the tank', log, timeoutMs: 120000});
    const fish = before.fish.find((f) => !f.onRoute && f.screen);
    await drag(page, fish.screen, before.dropPoint);
    const drawnAt = (await state(page)).time;
    let leftAt = null;
    let backAt = null;
    const outcome = await waitForState(page, (s) => {
      if (s.money > before.money) return true;
      const out = s.fish.some((f) => f.onRoute);
      if (out && leftAt === null) leftAt = s.time;
      if (!out && leftAt !== null && backAt === null) backAt = s.time;
      // Never set out (the fish was still splashing back, protected), or came back without pay: draw again.
      return (leftAt === null && s.time - drawnAt > 3) || (backAt !== null && s.time - backAt > 2);
    }, {what: 'money from the trip', log, timeoutMs: 120000});
    if (outcome.money > before.money) return outcome;
  }
  throw new Error(`${attempts} drawings earned no money; page log:\n` + log.join('\n'));
}

// A screenshot shows water, the gold money label and coin, and the level-1 fish where the state query
// says it is. A screenshot can catch a frame the compositor has not shown yet (seen once in a whole run
// on a loaded machine: a picture without the tank); a few tries, ten frames apart, each against a fresh
// state. A picture that fails is kept under `name` in the temporary folder.
export async function assertTankShows(browser, page, name) {
  const shows = (c) => c.water > 0.2 && c.gold > 0.002 && c.fishColoured;
  let counts = null;
  let png = null;
  for (let attempt = 0; attempt < 5 && !(counts && shows(counts)); ++attempt) {
    if (attempt > 0) await frames(page, 10);
    const s = await state(page);
    const ratio = await page.evaluate(() => devicePixelRatio);  // the picture is in device pixels
    png = await page.screenshot({type: 'png'});
    counts = await countColours(browser, png, s.fish[0].screen.map((v) => v * ratio));
  }
  const kept = path.join(os.tmpdir(), name);
  if (!shows(counts)) fs.writeFileSync(kept, png);
  assert.ok(counts.water > 0.2, `water covers ${counts.water} of the picture (kept: ${kept})`);
  assert.ok(counts.gold > 0.002, `gold (money label, coin) covers ${counts.gold} (kept: ${kept})`);
  assert.ok(counts.fishColoured, `the level-1 fish shows where the state query says it is (kept: ${kept})`);
}

// The canvas's drawing buffer for a viewport: its CSS size at the pixel ratio, at most this many pixels
// (kMostCanvasPixels in src/app/window_page.h).
export const kMostCanvasPixels = 1.6e6;
export function drawingBufferFor({width, height, scale}) {
  const pixels = width * scale * height * scale;
  const fit = pixels > kMostCanvasPixels ? Math.sqrt(kMostCanvasPixels / pixels) : 1;
  return {width: Math.round(width * scale * fit), height: Math.round(height * scale * fit)};
}

// Shares of pixels by kind, read in a blank page of the same browser.
export async function countColours(browser, png, fishAt) {
  const scratch = await browser.newPage();
  try {
    return await scratch.evaluate(async (data, fish) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + data;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const pixels = context.getImageData(0, 0, image.width, image.height).data;
      let water = 0, gold = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
        if (g > 180 && b > 170 && r < 200 && g >= r + 20) ++water;      // pale cyan water
        if (r > 200 && g > 150 && b < 90 && r >= g) ++gold;            // gold label and coin
      }
      // The level-1 fish is yellow-orange under the water's tint: look for it near its screen point.
      let fishColoured = false;
      for (let dy = -20; dy <= 20 && !fishColoured; ++dy) {
        for (let dx = -20; dx <= 20 && !fishColoured; ++dx) {
          const x = Math.round(fish[0] + dx), y = Math.round(fish[1] + dy);
          if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
          const i = (y * image.width + x) * 4;
          const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
          fishColoured = r > 150 && g > 100 && r - b > 70;  // warm, where water and glass are cool
        }
      }
      const total = pixels.length / 4;
      return {water: water / total, gold: gold / total, fishColoured};
    }, png.toString('base64'), fishAt);
  } finally {
    await scratch.close();
  }
}
