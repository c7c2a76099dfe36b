// What a phone does to the page that a desktop browser does not: kills its tab without warning, takes its
// GL context away, puts a notch over it and changes its pixel ratio.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {assertTankShows, drawingBufferFor, earnOnce, frames, inLevel, openPageIn, savedGame, servedBrowser, state, tap,
  waitForState} from './page_support.mjs';

const session = servedBrowser();

const kFirstFishPrice = 4;  // on level 1
// A player back on level 1 with money to spend and one fish.
const kPlayedBefore = {money: 100, levelNumber: 1, currentSavedLevelNumber: 1, lvl1Fish: 1};

describe('the page on a phone', () => {
  test('a tab killed 2 ms after a purchase keeps the money and the fish', async () => {
    const {page, log, context, close} = await session.open({
      scale: 1, beforeScripts: savedGame(kPlayedBefore)});
    const shop = await waitForState(page, (s) => inLevel(s) && s.buttons.AddFishButton?.interactable, {
      what: 'the shop on level 1', log});
    assert.equal(shop.money, kPlayedBefore.money);
    // Android's low-memory killer ends the renderer without pagehide or any other warning: the page
    // learns nothing, the game's pending saves never run.
    const cdp = await page.createCDPSession();
    const killed = new Promise((resolve) => {
      page.once('error', resolve);  // puppeteer's word for a crashed renderer; Page.crash itself never answers
      page.on('console', (message) => {
        if (message.text() === 'finlines-test: bought') setTimeout(() => cdp.send('Page.crash').catch(() => {}), 2);
      });
    });
    await page.evaluate((fishBefore) => {
      const watch = () => {
        const s = window.finlines.state();
        if (s && s.fish.length > fishBefore) console.log('finlines-test: bought');
        else requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    }, shop.fish.length);
    // The kill cuts the tap short: what is left of it fails once the context closes.
    tap(page, shop.buttons.AddFishButton.centre).catch(() => {});
    await killed;

    const reopened = await openPageIn(context, session.url, {scale: 1});
    await waitForState(reopened.page, inLevel, {what: 'the game reopened', log: reopened.log});
    await frames(reopened.page, 5);  // past the level's first steps, which respawn the saved fish
    const restored = await state(reopened.page);
    assert.equal(restored.money, shop.money - kFirstFishPrice, 'the money spent');
    assert.deepEqual(restored.fish.map((f) => f.level), [1, 1], 'the fish it bought');
    await close();
  });

  test('a lost GL context pauses the drawing, not the game, and once back the game draws, earns and saves', async () => {
    const {page, log, context, close} = await session.open({
      width: 412, height: 915, scale: 2.625, beforeScripts: savedGame(kPlayedBefore)});
    const before = await waitForState(page, (s) => inLevel(s) && s.drawing && s.buttons.AddFishButton?.interactable, {
      what: 'level 1, drawn, the shop open', log});
    await page.evaluate(() => {
      window.finlinesTestLoss = document.getElementById('canvas').getContext('webgl2').getExtension('WEBGL_lose_context');
      window.finlinesTestLoss.loseContext();
    });
    const lost = await waitForState(page, (s) => !s.drawing, {what: 'drawing paused by the loss', log});
    const noticeShows = () => page.evaluate(() => document.getElementById('picture-lost').checkVisibility());
    assert.ok(await noticeShows(), 'the page says the picture is coming back instead of a blank screen');
    // A finger on the blank screen must not buy, draw or merge what the player cannot see.
    await tap(page, before.buttons.AddFishButton.centre);
    const playing = await waitForState(page, (s) => s.time > lost.time + 1, {what: 'the game stepping on', log});
    assert.equal(playing.drawing, false);
    assert.equal(playing.money, before.money, 'the game state is whole, the blind tap bought nothing');
    assert.equal(playing.fish.length, before.fish.length);

    await page.evaluate(() => window.finlinesTestLoss.restoreContext());
    await waitForState(page, (s) => s.drawing && s.glRebuilds === 1, {what: 'every GL resource made again', log});
    assert.ok(!(await noticeShows()), 'the notice goes once the game draws again');
    const earned = await earnOnce(page, log);
    assert.ok(earned.money > before.money, 'a trip after the loss earns');
    const shot = path.join(os.tmpdir(), 'finlines-after-context-loss.png');
    await assertTankShows(session.browser, page, 'finlines-after-context-loss-failed.png');
    fs.writeFileSync(shot, await page.screenshot({type: 'png'}));
    assert.ok(!log.some((line) => /incomplete|stopped because of an error/.test(line)), log.join('\n'));

    // What it earned is saved: reopened from its storage, the game has at least that.
    await page.waitForFunction(() => window.finlines.syncs() > 0 && !window.finlines.syncing(), {timeout: 60000});
    await page.close();
    const reopened = await openPageIn(context, session.url, {scale: 1});
    const restored = await waitForState(reopened.page, inLevel, {what: 'the game reopened', log: reopened.log});
    assert.ok(restored.money >= earned.money, `money ${restored.money} kept, earned ${earned.money}`);
    await close();
  });

  test('the UI keeps clear of a notch and a home indicator', async () => {
    const {page, log, close} = await session.open({
      width: 390, height: 844, scale: 3, beforeScripts: savedGame(kPlayedBefore)});
    const plain = await waitForState(page, (s) => inLevel(s) && s.buttons.AddFishButton?.interactable, {
      what: 'level 1 with the shop open', log});
    const cdp = await page.createCDPSession();
    const insets = {top: 47, right: 0, bottom: 34, left: 0};
    await cdp.send('Emulation.setSafeAreaInsetsOverride', {insets});
    const safe = await waitForState(page, (s) => s.safeInsets[0] === insets.top && s.safeInsets[2] === insets.bottom, {
      what: 'the safe area in the game', log});
    for (const [name, button] of Object.entries(safe.buttons)) {
      const [minX, minY, maxX, maxY] = button.rect;
      assert.ok(minY >= insets.top - 0.5 && maxY <= 844 - insets.bottom + 0.5 && minX >= -0.5 && maxX <= 390.5,
                `${name} at ${button.rect} lies inside the safe area`);
    }
    // The top bar's texts sit at the screen's top edge: they move down below the notch, by all of it.
    assert.ok(Math.abs(safe.buttons.ReplayButton.rect[1] - plain.buttons.ReplayButton.rect[1] - insets.top) < 1,
              `RETRY from ${plain.buttons.ReplayButton.rect} to ${safe.buttons.ReplayButton.rect}`);
    // A tap lands where the button now shows.
    await tap(page, safe.buttons.AddFishButton.centre);
    await waitForState(page, (s) => s.fish.length > safe.fish.length, {what: 'a fish bought by a tap', log});
    fs.writeFileSync(path.join(os.tmpdir(), 'finlines-safe-area.png'), await page.screenshot({type: 'png'}));
    await close();
  });

  test('the drawing buffer follows the pixel ratio at the same CSS size, and stays within its pixel count', async () => {
    const {page, log, close} = await session.open({width: 412, height: 915, scale: 1});
    await waitForState(page, inLevel, {what: 'level 1', log});
    for (const scale of [1, 2.625, 3, 1.5]) {
      const size = {width: 412, height: 915, scale};
      await page.setViewport({...size, deviceScaleFactor: scale, isMobile: true, hasTouch: true});
      const buffer = drawingBufferFor(size);
      await page.waitForFunction(({width, height}) => {
        const canvas = document.getElementById('canvas');
        return canvas.width === width && canvas.height === height;
      }, {timeout: 60000}, buffer).catch(async () => {
        const canvas = await page.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
        throw new Error(`at a ratio of ${scale} the canvas is ${canvas}, not ${buffer.width}x${buffer.height}`);
      });
      assert.ok(buffer.width * buffer.height <= 1.6e6 + 2000);
      const s = await state(page);
      assert.deepEqual(s.screen, [412, 915], 'the game sees the same CSS size');
      if (scale === 3) fs.writeFileSync(path.join(os.tmpdir(), 'finlines-dpr-3.png'), await page.screenshot({type: 'png'}));
      if (scale === 2.625) fs.writeFileSync(path.join(os.tmpdir(), 'finlines-dpr-2.625.png'), await page.screenshot({type: 'png'}));
    }
    await close();
  });

  // WebGL draws after the frame's script has returned: a frame's measured work leaves the GPU out, and
  // only the time between frames shows a phone (here, a software rasteriser under a slower CPU) falling
  // behind.
  test('on a slow phone the page draws fewer pixels rather than fewer frames', async () => {
    const {page, log, close} = await session.open({width: 412, height: 915, scale: 2.625});
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: 4});
    const lowered = await waitForState(page, (s) => inLevel(s) && s.renderScale < 1, {
      what: 'the render scale lowered by frames that miss the display', log, timeoutMs: 120000});
    assert.ok(lowered.renderScale >= 0.5, `scale ${lowered.renderScale} stays above its floor`);
    await close();
  });
});
