// The game's page in headless chromium at phone sizes: it opens level 1 after the loading screen, plays
// by touch, keeps its progress over a reload, follows the viewport and draws the tank.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {assertTankShows, drawingBufferFor, earnOnce, frames, inLevel, servedBrowser, state, tap,
  waitForState} from './page_support.mjs';

const session = servedBrowser();

describe('the page at phone size', () => {
  test('opens level 1 after the loading screen, from the first frame on', async () => {
    const {page, log, close} = await session.open({scale: 1});
    const seen = [];
    const level = await waitForState(page, (s) => {
      if (s.scene !== undefined && seen.at(-1) !== s.scene) seen.push(s.scene);
      return inLevel(s);
    }, {what: 'level 1', log});
    assert.equal(level.scene, 1);
    assert.deepEqual(seen, [0, 1], 'the loading scene (build index 0) comes first, then level 1');
    assert.equal(level.money, 0);
    assert.deepEqual(level.fish.map((f) => f.level), [1]);
    const firstFrameMs = await page.evaluate(() => window.finlines.firstFrameMs());
    assert.ok(firstFrameMs > 0, 'the page saw a first frame');
    await close();
  });

  // Each check happens before the game's files are asked for: an unfit browser downloads nothing.
  const lacking = [
    {what: 'WebGL 2', message: /needs WebGL 2, which this browser does not offer/, before: () => {
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
        return type === 'webgl2' ? null : getContext.call(this, type, ...rest);
      };
    }},
    // A browser without WebAssembly exceptions refuses any module that uses them, as this one now does.
    {what: 'WebAssembly exceptions', message: /needs WebAssembly exceptions, which this browser does not offer.*iOS 15\.2/,
     before: () => {
       const validate = WebAssembly.validate;
       WebAssembly.validate = (bytes) => !new Uint8Array(bytes).includes(0x0d) && validate(bytes);
     }},
  ];
  for (const lack of lacking) {
    test(`shows a plain message and downloads nothing where the browser has no ${lack.what}`, async () => {
      const {page, log, requests, close} = await session.open({scale: 1, beforeScripts: lack.before});
      await page.waitForFunction(() => document.readyState === 'complete', {timeout: 30000});
      assert.ok(log.some((line) => line.includes('not started: no ' + lack.what)), 'the game did not start:\n' + log.join('\n'));
      const shown = await page.evaluate(() => {
        const message = document.getElementById('message');
        return {text: message.innerText, height: message.getBoundingClientRect().height,
                canvas: getComputedStyle(document.getElementById('canvas')).display,
                loading: document.getElementById('loading').hidden};
      });
      assert.match(shown.text, lack.message);
      assert.ok(shown.height > 0, 'the message takes up the page');
      assert.equal(shown.canvas, 'none');
      assert.equal(shown.loading, true, 'the loading view gives way to the message');
      assert.deepEqual(requests.filter((url) => /finlines\.(js|wasm|data)/.test(url)), [], 'no file of the game was asked for');
      assert.equal(await state(page), null);
      await close();
    });
  }

  test('starts on an empty store when the save journal left in localStorage is broken', async () => {
    const brokenJournal = () => localStorage.setItem('finlines-save-journal', '{"/save/finlines/save.db": "%%"}');
    const {page, log, close} = await session.open({scale: 1, beforeScripts: brokenJournal});
    const level = await waitForState(page, inLevel, {what: 'level 1 despite the broken journal', log});
    assert.equal(level.money, 0);
    assert.ok(log.some((line) => line.includes('save journal is unreadable')), 'the page says so:\n' + log.join('\n'));
    await close();
  });

  test('a drag earns money, a tap buys a fish, and a reload keeps both', async () => {
    const {page, log, close} = await session.open({scale: 1});
    let now = await waitForState(page, inLevel, {what: 'level 1', log});
    const price = 4;  // the first fish's price on level 1
    while (now.money < price) now = await earnOnce(page, log);
    assert.ok(now.money >= price);

    // The page reloads itself in the very frame the bought fish shows, while the saves of the purchase are
    // still waiting in the game or on their way to IndexedDB.
    const shop = await waitForState(page, (s) => s.buttons.AddFishButton?.interactable, {what: 'the shop', log});
    await page.evaluate(() => {
      const watch = () => {
        const s = window.finlines.state();
        if (s && s.fish.length === 2) location.reload();
        else requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    });
    const reloaded = page.waitForNavigation({waitUntil: 'load', timeout: 120000});
    await tap(page, shop.buttons.AddFishButton.centre).catch((error) => {
      if (!/context|navigat|detached/i.test(error.message)) throw error;  // the reload cut the tap short
    });
    await reloaded.catch(async (error) => {
      throw new Error(`the tap on ADD FISH bought no fish (${error.message}); state ${JSON.stringify(await state(page))}; ` +
                      'page log:\n' + log.join('\n'));
    });
    const afterPurchase = {money: now.money - price, levels: [1, 1]};

    // Then once more after a completed sync, which is when the page counts a write as kept.
    const reloads = [
      {when: 'in the frame of the purchase', next: () => page.waitForFunction(
        () => window.finlines.syncs() > 0 && !window.finlines.syncing(), {timeout: 60000})},
      {when: 'after a completed sync', next: null},
    ];
    for (const reload of reloads) {
      const restored = await waitForState(page, (s) => inLevel(s) && s.fish.length >= 2, {
        what: `the saved game, reloaded ${reload.when}`, log});
      assert.equal(restored.money, afterPurchase.money, `money reloaded ${reload.when}`);
      assert.deepEqual(restored.fish.map((f) => f.level).sort(), afterPurchase.levels, `fish reloaded ${reload.when}`);
      if (!reload.next) break;
      await reload.next();
      await page.reload({waitUntil: 'load'});
    }
    await close();
  });

  test('the canvas follows the viewport at the device pixel ratio, portrait and landscape', async () => {
    const {page, log, close} = await session.open({width: 360, height: 640, scale: 2});
    await waitForState(page, inLevel, {what: 'level 1', log});
    const sizes = [
      {width: 360, height: 640, scale: 2},
      {width: 412, height: 915, scale: 2.625},
      {width: 915, height: 412, scale: 2.625},
      {width: 360, height: 640, scale: 2},
    ];
    const steps = async () => (await page.evaluate(() => window.finlines.steps())).count;
    for (const size of sizes) {
      await page.setViewport({width: size.width, height: size.height, deviceScaleFactor: size.scale,
                              isMobile: true, hasTouch: true});
      const s = await waitForState(page, (s) => s.screen[0] === size.width && s.screen[1] === size.height, {
        what: `the game at ${size.width}x${size.height}`, log});
      const canvas = await page.evaluate(() => {
        const c = document.getElementById('canvas');
        const r = c.getBoundingClientRect();
        return {width: c.width, height: c.height, cssWidth: r.width, cssHeight: r.height,
                scrollable: document.scrollingElement.scrollHeight > innerHeight};
      });
      assert.equal(canvas.cssWidth, size.width);
      assert.equal(canvas.cssHeight, size.height);
      const buffer = drawingBufferFor(size);
      assert.ok(Math.abs(canvas.width - buffer.width) <= 1, `canvas width ${canvas.width}, not ${buffer.width}`);
      assert.ok(Math.abs(canvas.height - buffer.height) <= 1, `canvas height ${canvas.height}, not ${buffer.height}`);
      assert.equal(canvas.scrollable, false);
      // Held sideways, the phone is asked to be turned upright; the game behind keeps its upright column.
      const prompt = await page.evaluate(() => getComputedStyle(document.getElementById('rotate')).display);
      assert.equal(prompt, size.width > size.height ? 'flex' : 'none', `the rotate prompt at ${size.width}x${size.height}`);
      // Behind the prompt the game waits, so the shark cannot bite while the player turns the phone.
      const before = await steps();
      await frames(page, 10);
      assert.equal(await steps() > before, size.width < size.height, `the game steps at ${size.width}x${size.height}`);
      assert.ok(s.dropPoint[0] > 0 && s.dropPoint[0] < size.width && s.dropPoint[1] > 0 && s.dropPoint[1] < size.height);
    }
    await close();
  });

  test('a screenshot shows the tank, its fish and the money label', async () => {
    const {page, log, close} = await session.open({width: 360, height: 640, scale: 1});
    await waitForState(page, inLevel, {what: 'level 1', log});
    await frames(page, 30);  // the fish swims in from its spawn point
    await assertTankShows(session.browser, page, 'finlines-page-screenshot.png');
    await close();
  });
});
