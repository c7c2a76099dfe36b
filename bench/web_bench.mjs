// The web build's figures: the page's transfer size (gzip), the time from navigation to the first game
// frame in headless chromium on 127.0.0.1, and the game's own work per step in the browser next to the
// native window on the same level with the same fish.
// Usage: node bench/web_bench.mjs PAGE_DIR NATIVE_BUILD_DIR [loads] [seconds]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {spawnSync} from 'node:child_process';
import {launchBrowser, openPage, servePage, waitForState} from '../tests/web/page_support.mjs';

const [pageDir, nativeDir, loadsArg = '5', secondsArg = '20'] = process.argv.slice(2);
if (!pageDir || !nativeDir) {
  console.error('usage: node bench/web_bench.mjs PAGE_DIR NATIVE_BUILD_DIR [loads] [seconds]');
  process.exit(2);
}
const loads = Number(loadsArg);
const seconds = Number(secondsArg);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function transferSizes() {
  const sizes = {};
  let total = 0;
  for (const name of ['finlines.html', 'finlines.js', 'finlines.wasm', 'finlines.data']) {
    const bytes = fs.readFileSync(path.join(pageDir, name));
    const gzip = zlib.gzipSync(bytes, {level: 9}).length;
    sizes[name] = {bytes: bytes.length, gzip};
    total += gzip;
  }
  return {files: sizes, gzipTotal: total};
}

async function browserFigures() {
  const served = await servePage(pageDir);
  const browser = await launchBrowser();
  const firstFrames = [];
  let stepMeanMs = null;
  let fish = null;
  try {
    for (let i = 0; i < loads; ++i) {
      const {page, log, close} = await openPage(browser.browser, served.url, {scale: 1});
      await page.waitForFunction(() => window.finlines && window.finlines.firstFrameMs() !== null, {timeout: 30000});
      firstFrames.push(await page.evaluate(() => window.finlines.firstFrameMs()));
      if (i === loads - 1) {
        await waitForState(page, (s) => s.scene >= 1, {what: 'level 1', log});
        await new Promise((r) => setTimeout(r, seconds * 1000));
        const s = await waitForState(page, () => true, {log});
        stepMeanMs = s.stepMeanMs;
        fish = s.fish.length;
      }
      await close();
    }
  } finally {
    await browser.close();
    await served.close();
  }
  return {firstFrameMs: {median: median(firstFrames), all: firstFrames}, stepMeanMs, fish};
}

// The desktop window for the same time on level 1 (its log line carries the same mean).
function nativeFigures() {
  const save = fs.mkdtempSync('/tmp/finlines-web-bench-');
  const run = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1280x1024x24', path.join(nativeDir, 'src/app/finlines'),
    '--mute', '--log', '--seconds', String(seconds + 6), '--save', path.join(save, 'save.db')], {encoding: 'utf8'});
  fs.rmSync(save, {recursive: true, force: true});
  const match = /game step mean ([0-9.]+) ms/.exec(run.stdout + run.stderr);
  return match ? {stepMeanMs: Number(match[1])} : {error: (run.stderr || '').trim().split('\n').slice(-3).join(' ')};
}

const result = {transfer: transferSizes(), browser: await browserFigures(), native: nativeFigures()};
if (result.native.stepMeanMs) result.browserOverNative = result.browser.stepMeanMs / result.native.stepMeanMs;
console.log(JSON.stringify(result, null, 2));
