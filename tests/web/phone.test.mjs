// What a phone does to the page that a desktop browser does not: kills its tab without warning, takes its
// GL context away, puts a notch over it and changes its pixel ratio.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {countColours, earnOnce, frames, inLevel, launchBrowser, openPage, openPageIn, pageDir, savedGame, servePage, state,
  tap, waitForState} from './page_support.mjs';

let served;
let browser;
before(async () => {
  served = await servePage(pageDir());
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await served?.close();
});

const kFirstFishPrice = 5;  // on level 1
// A player back on level 1 with money to spend and one fish.
const kPlayedBefore = {money: 100, levelNumber: 1, currentSavedLevelNumber: 1, lvl1Fish: 1};

describe('the page on a phone', () => {
  test('a tab killed 2 ms after a purchase keeps the money and the fish', async () => {
    const {page, log, context, close} = await openPage(browser.browser, served.url, {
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

    const reopened = await openPageIn(context, served.url, {scale: 1});
    await waitForState(reopened.page, inLevel, {what: 'the game reopened', log: reopened.log});
    await frames(reopened.page, 5);  // past the level's first steps, which respawn the saved fish
    const restored = await state(reopened.page);
    assert.equal(restored.money, shop.money - kFirstFishPrice, 'the money spent');
    assert.deepEqual(restored.fish.map((f) => f.level), [1, 1], 'the fish it bought');
    await close();
  });
});
