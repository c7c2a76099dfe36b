// The page as a phone keeps it: installable (manifest, icons), open without a network after one visit, a
// newly deployed build run on the next load, a save the browser will not store said on screen, and the
// download shown from the first byte. Each case serves its own copy of the page, so it can be stopped
// and replaced; a copy keeps its port, as the service worker belongs to the address.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {finishPage} from '../../scripts/page-files.mjs';
import {earnOnce, inLevel, openPage, pageDir, servedBrowser, servePage, state, tap, waitForState} from './page_support.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));

const session = servedBrowser({serve: false});

// A copy of the page's files, served until stop(); start() serves it again on the same port.
async function servedCopy() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'finlines-page-'));
  for (const name of fs.readdirSync(pageDir())) {
    if (name.startsWith('finlines')) fs.copyFileSync(path.join(pageDir(), name), path.join(dir, name));
  }
  let served = await servePage(dir);
  const port = served.server.address().port;
  return {
    dir,
    url: served.url,
    stop: async () => served && (await served.close(), (served = null)),
    start: async () => (served = await servePage(dir, {port})),
    remove: async () => {
      await served?.close();
      fs.rmSync(dir, {recursive: true, force: true});
    },
  };
}

// Resolves once a service worker controls the page and has its build cached.
async function workerReady(page) {
  await page.waitForFunction(async () => {
    if (!navigator.serviceWorker.controller) return false;
    const build = window.finlinesLoading().build;
    return (await caches.keys()).includes('finlines-' + build);
  }, {timeout: 60000, polling: 100});
}

const loadedBuild = (page) => page.evaluate(() => window.finlinesLoading().build);

// The next build, restamped as the build does it: a changed script that says which build it is.
function deployNextBuild(copy) {
  fs.appendFileSync(path.join(copy.dir, 'finlines.js'), '\nwindow.finlinesDeployed = "the second build";\n');
  return finishPage(copy.dir, path.join(root, 'assets/icons'), path.join(root, 'src/app/web')).build;
}

// Runs `body` on the page opened from a copy of its own; `options(copy)` gives openPage's options.
async function onCopy(options, body) {
  const copy = await servedCopy();
  const {page, log, close} = await openPage(session.browser, copy.url, {scale: 1, ...options(copy)});
  try {
    await body({copy, page, log});
  } finally {
    await close();
    await copy.remove();
  }
}

describe('the page installed on a phone', () => {
  test('is installable: the manifest, its icons at their sizes, no installability errors', async () => {
    await onCopy(() => ({}), async ({page, log}) => {
      await waitForState(page, inLevel, {what: 'level 1', log});
      await workerReady(page);
      const manifest = await page.evaluate(async () => {
        const link = document.querySelector('link[rel=manifest]');
        const json = await (await fetch(link.href)).json();
        const icons = [];
        for (const icon of json.icons) {
          const image = new Image();
          image.src = new URL(icon.src, link.href).href;
          await image.decode();
          icons.push({sizes: icon.sizes, purpose: icon.purpose, width: image.naturalWidth, height: image.naturalHeight});
        }
        return {json, icons};
      });
      assert.equal(manifest.json.name, 'Finlines');
      assert.equal(manifest.json.orientation, 'portrait');
      assert.match(manifest.json.theme_color, /^#[0-9a-f]{6}$/);
      for (const icon of manifest.icons) assert.equal(`${icon.width}x${icon.height}`, icon.sizes, 'an icon is the size it says');
      for (const size of ['192x192', '512x512']) {
        for (const purpose of ['any', 'maskable']) {
          assert.ok(manifest.icons.some((i) => i.sizes === size && i.purpose === purpose), `a ${purpose} icon at ${size}`);
        }
      }
      const cdp = await page.createCDPSession();
      const {installabilityErrors} = await cdp.send('Page.getInstallabilityErrors');
      // The test's browser contexts are incognito ones, which no browser installs from.
      assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), []);
    });
  });

  test('after one visit it opens and plays without the server, and the save is there', async () => {
    await onCopy(() => ({}), async ({copy, page, log}) => {
      await waitForState(page, inLevel, {what: 'level 1', log});
      await workerReady(page);
      const earned = await earnOnce(page, log);
      await page.waitForFunction(() => window.finlines.syncs() > 0 && !window.finlines.syncing(), {timeout: 60000});
      await copy.stop();
      await page.reload({waitUntil: 'load'});
      const offline = await waitForState(page, inLevel, {what: 'level 1 with the server stopped', log});
      assert.equal(offline.money, earned.money, 'the money earned before');
      // And it plays: a trip earns again.
      const again = await earnOnce(page, log);
      assert.ok(again.money > earned.money);
    });
  });

  test('a new build deployed replaces the old one on the next load, offline too', async () => {
    await onCopy(() => ({}), async ({copy, page, log}) => {
      await waitForState(page, inLevel, {what: 'level 1', log});
      await workerReady(page);
      const first = await loadedBuild(page);

      const second = deployNextBuild(copy);
      assert.notEqual(second, first);

      await page.reload({waitUntil: 'load'});
      await waitForState(page, inLevel, {what: 'level 1 of the second build', log});
      assert.equal(await loadedBuild(page), second);
      assert.equal(await page.evaluate(() => window.finlinesDeployed), 'the second build');
      // The old build's cache goes once the new worker has taken over.
      await page.waitForFunction(async (build) => {
        const keys = await caches.keys();
        return keys.length === 1 && keys[0] === 'finlines-' + build;
      }, {timeout: 60000, polling: 100}, second);

      await copy.stop();
      await page.reload({waitUntil: 'load'});
      await waitForState(page, inLevel, {what: 'level 1 of the second build, offline', log});
      assert.equal(await loadedBuild(page), second);
      assert.equal(await page.evaluate(() => window.finlinesDeployed), 'the second build');
    });
  });

  test('a page whose build is replaced while it downloads never runs the old script with the new files', async () => {
    // The .wasm is held back until the next build is deployed; the server then refuses the old hash, and
    // the page loads the new build whole instead of mixing the two.
    let deploy = null;
    const holdWasm = (copy) => async (page) => {
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        if (!request.url().includes('finlines.wasm') || deploy === null) return request.continue();
        const go = deploy;
        deploy = null;
        go().then(() => request.continue(), (error) => request.abort() && Promise.reject(error));
      });
      deploy = async () => {
        fs.appendFileSync(path.join(copy.dir, 'finlines.wasm'), Buffer.from([0, 2, 1, 0x61]));  // a custom section named "a"
        deployNextBuild(copy);
      };
    };
    await onCopy((copy) => ({beforeLoad: holdWasm(copy)}), async ({page, log}) => {
      // The page reloads itself on the way: polls that meet the navigation are asked again.
      const deadline = Date.now() + 120000;
      let level = null;
      while (!(level && inLevel(level)) && Date.now() < deadline) {
        level = await state(page).catch((error) => {
          if (!/context|navigat/i.test(error.message)) throw error;
          return null;
        });
        await new Promise((r) => setTimeout(r, 50));
      }
      assert.ok(level && inLevel(level), `level 1 of the build deployed meanwhile; page log:\n${log.join('\n')}`);
      assert.equal(deploy, null, 'the wasm was held and the build replaced');
      assert.equal(await page.evaluate(() => window.finlinesDeployed), 'the second build');
    });
  });

  test('a store the browser will not keep is said once on screen; the game plays on and the journal keeps its progress', async () => {
    // A full store: IndexedDB refuses every write.
    const fullStore = (copy) => async (page) => {
      const cdp = await page.createCDPSession();
      const origin = new URL(copy.url).origin;
      await cdp.send('Storage.overrideQuotaForOrigin', {origin, quotaSize: 1});  // 0 would restore the default
    };
    await onCopy((copy) => ({beforeLoad: fullStore(copy)}), async ({page, log}) => {
      await waitForState(page, inLevel, {what: 'level 1 on a full store', log});
      // The first write that reaches the store is the first IndexedDB refuses.
      const earned = await earnOnce(page, log);
      await page.waitForFunction(() => window.finlines.saveTrouble() !== null, {timeout: 60000});
      const notice = await page.evaluate(() => {
        const box = document.getElementById('save-notice');
        const r = box.getBoundingClientRect();
        return {hidden: box.hidden, text: box.innerText, centre: [r.x + r.width / 2, r.y + r.height / 2], height: r.height};
      });
      assert.equal(notice.hidden, false);
      assert.match(notice.text, /cannot save in this browser/);
      assert.ok(notice.height > 0);
      assert.match(await page.evaluate(() => window.finlines.saveTrouble()), /QuotaExceeded/);
      await tap(page, notice.centre);
      await page.waitForFunction(() => document.getElementById('save-notice').hidden, {timeout: 30000});

      // More writes fail the same way; the notice stays put away, and the game goes on.
      const syncsFailed = () => log.filter((line) => line.includes('saving to IndexedDB failed')).length;
      const failedBefore = syncsFailed();
      const again = await earnOnce(page, log);
      const deadline = Date.now() + 60000;
      while (syncsFailed() === failedBefore && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.ok(syncsFailed() > failedBefore, 'the later write was refused too:\n' + log.join('\n'));
      assert.equal(await page.evaluate(() => document.getElementById('save-notice').hidden), true, 'said once');
      assert.ok(again.money > earned.money);

      await page.reload({waitUntil: 'load'});
      const reloaded = await waitForState(page, inLevel, {what: 'level 1 after a reload on a full store', log});
      assert.equal(reloaded.money, again.money, 'the journal kept what IndexedDB could not');
    });
  });

  test('shows the download\'s progress from the first byte until the game draws', async () => {
    // What the loading view said, in order, from the moment the page exists.
    const watch = () => {
      window.finlinesLoadingSeen = [];
      window.finlinesLoadingBeforeGame = null;
      document.addEventListener('DOMContentLoaded', () => {
        const text = document.getElementById('loading-text');
        window.finlinesLoadingBeforeGame = {shown: !document.getElementById('loading').hidden, gameRan: 'finlines' in window};
        window.finlinesLoadingSeen.push(text.textContent);
        new MutationObserver(() => {
          if (window.finlinesLoadingSeen.at(-1) !== text.textContent) window.finlinesLoadingSeen.push(text.textContent);
        }).observe(text, {childList: true, characterData: true, subtree: true});
      });
    };
    // A slow phone network: about 2 Mbit/s, so the download takes a few seconds.
    const slow = async (page) => {
      const cdp = await page.createCDPSession();
      await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 150, downloadThroughput: 250000,
                                                          uploadThroughput: 100000});
    };
    await onCopy(() => ({beforeScripts: watch, beforeLoad: slow}), async ({page, log}) => {
      await waitForState(page, inLevel, {what: 'level 1 over a slow network', log});
      const seen = await page.evaluate(() => window.finlinesLoadingSeen);
      const hidden = await page.evaluate(() => document.getElementById('loading').hidden);
      assert.deepEqual(await page.evaluate(() => window.finlinesLoadingBeforeGame), {shown: true, gameRan: false},
                       'the loading view shows before any script of the game has run');
      assert.match(seen[0], /^(Loading\.\.\.|Downloading\.\.\. 0%)$/);
      const downloads = seen.map((text) => /^Downloading\.\.\. (\d+)%$/.exec(text)).filter(Boolean);
      const got = downloads.map(([, share]) => Number(share));
      assert.ok(got.some((share) => share > 0 && share < 100), `a part-way figure: ${seen.join(' | ')}`);
      assert.deepEqual(got, [...got].sort((a, b) => a - b), 'the figure only grows');
      assert.ok(seen.includes('Starting...'), `then the start: ${seen.join(' | ')}`);
      assert.equal(hidden, true, 'the view gives way to the game');
    });
  });
});
