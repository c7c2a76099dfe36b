// The web build's figures in headless chromium on 127.0.0.1:
// - load: the page's transfer size (gzip), the time from navigation to the first game frame, and the
//   game's own work per step next to the native window on level 1 with one fish;
// - frames: a level opened from a save holding N fish (left as the save journal the page puts back at its
//   start, as after a reload), under a slowed CPU (CDP Emulation.setCPUThrottlingRate): each frame's
//   work (the time in the animation frame's callbacks, wall clock, and the renderer thread's CPU time
//   from a CDP trace), the game's steps in it (the page's steps() query), the time between frames and
//   the WebGL calls per frame, counted on WebGL2RenderingContext.prototype from outside the page. Work
//   and calls come from separate loads, so the counting wrappers' own cost is in no time figure;
// - --profile: where the frames' time goes (CDP Profiler, self time by function) in one more load.
// Usage: node bench/web_bench.mjs PAGE_DIR NATIVE_BUILD_DIR [loads] [seconds]
//          [--only load|frames] [--fish "150 200"] [--level 6] [--throttle 4] [--frame-seconds 15]
//          [--viewport 412x915x2.625] [--profile FILE.cpuprofile]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import os from 'node:os';
import {spawnSync} from 'node:child_process';
import {launchBrowser, openPage, savedGame, servePage, waitForState} from '../tests/web/page_support.mjs';

const usage = 'usage: node bench/web_bench.mjs PAGE_DIR NATIVE_BUILD_DIR [loads] [seconds] [--only load|frames] ' +
  '[--fish "150 200"] [--level 6] [--throttle 4] [--frame-seconds 15] [--viewport WxHxRATIO] [--profile FILE]';

function parseArguments(argv) {
  const options = {only: null, fish: '150 200', level: '6', throttle: '4', 'frame-seconds': '15',
                   viewport: '412x915x2.625', profile: null};
  const positional = [];
  for (let i = 0; i < argv.length; ++i) {
    if (!argv[i].startsWith('--')) {
      positional.push(argv[i]);
      continue;
    }
    const name = argv[i].slice(2);
    if (!(name in options) || i + 1 >= argv.length) fail(`unknown option or missing value: ${argv[i]}`);
    options[name] = argv[++i];
  }
  const [pageDir, nativeDir, loads = '5', seconds = '20'] = positional;
  if (!pageDir || !nativeDir || positional.length > 4) fail('PAGE_DIR and NATIVE_BUILD_DIR are needed');
  if (options.only && !['load', 'frames'].includes(options.only)) fail(`--only takes load or frames, not ${options.only}`);
  const [width, height, ratio] = options.viewport.split('x').map(Number);
  const numbers = {loads: Number(loads), seconds: Number(seconds), level: Number(options.level),
                   throttle: Number(options.throttle), frameSeconds: Number(options['frame-seconds']), width, height, ratio};
  for (const [name, value] of Object.entries(numbers)) {
    if (!(value > 0)) fail(`${name} must be a positive number`);
  }
  const fish = options.fish.split(/[\s,]+/).filter(Boolean).map(Number);
  if (!fish.length || fish.some((n) => !Number.isInteger(n) || n < 1)) fail(`--fish takes whole counts, not "${options.fish}"`);
  return {pageDir, nativeDir, only: options.only, fish, profile: options.profile, ...numbers};
}

function fail(message) {
  console.error(`web_bench: ${message}\n${usage}`);
  process.exit(2);
}

const args = parseArguments(process.argv.slice(2));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const round = (value, digits = 2) => Number(value.toFixed(digits));

// The value below which `share` of the values lie (nearest rank).
function percentile(values, share) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(share * sorted.length) - 1))];
}

function spread(values) {
  if (!values.length) return null;
  return {p50: round(percentile(values, 0.5)), p95: round(percentile(values, 0.95)),
          max: round(Math.max(...values)), mean: round(values.reduce((a, b) => a + b, 0) / values.length)};
}

function machineLoad() {
  return {loadAverage: os.loadavg().map((v) => round(v)), cores: os.cpus().length, at: new Date().toISOString()};
}

function transferSizes() {
  const sizes = {};
  let total = 0;
  for (const name of ['finlines.html', 'finlines.js', 'finlines.wasm', 'finlines.data']) {
    const bytes = fs.readFileSync(path.join(args.pageDir, name));
    const gzip = zlib.gzipSync(bytes, {level: 9}).length;
    sizes[name] = {bytes: bytes.length, gzip};
    total += gzip;
  }
  return {files: sizes, gzipTotal: total};
}

async function loadFigures(browser, url) {
  const firstFrames = [];
  let stepMeanMs = null;
  let fish = null;
  for (let i = 0; i < args.loads; ++i) {
    const {page, log, close} = await openPage(browser, url, {scale: 1});
    await page.waitForFunction(() => window.finlines && window.finlines.firstFrameMs() !== null, {timeout: 30000});
    firstFrames.push(await page.evaluate(() => window.finlines.firstFrameMs()));
    if (i === args.loads - 1) {
      await waitForState(page, (s) => s.scene >= 1, {what: 'level 1', log});
      await new Promise((r) => setTimeout(r, args.seconds * 1000));
      const s = await waitForState(page, () => true, {log});
      stepMeanMs = s.stepMeanMs;
      fish = s.fish.length;
    }
    await close();
  }
  return {firstFrameMs: {median: median(firstFrames), all: firstFrames}, stepMeanMs, fish};
}

// The desktop window for the same time on level 1 (its log line carries the same mean).
function nativeFigures() {
  const save = fs.mkdtempSync('/tmp/finlines-web-bench-');
  const run = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1280x1024x24', path.join(args.nativeDir, 'src/app/finlines'),
    '--mute', '--log', '--seconds', String(args.seconds + 6), '--save', path.join(save, 'save.db')], {encoding: 'utf8'});
  fs.rmSync(save, {recursive: true, force: true});
  const match = /game step mean ([0-9.]+) ms/.exec(run.stdout + run.stderr);
  return match ? {stepMeanMs: Number(match[1])} : {error: (run.stderr || '').trim().split('\n').slice(-3).join(' ')};
}

// Runs in the page before any of its scripts. Each animation frame callback is timed (the game's frame
// runs in one: emscripten's main loop asks for the next frame through window.requestAnimationFrame); with
// `countGl`, every WebGL 2 method counts its calls, by name, and the frame's calls go with its time.
function frameRecorder(countGl) {
  const records = [];  // [frame timestamp, work ms, WebGL calls, the game's steps so far, their ms]
  const byName = new Map();
  let calls = 0;
  let recording = false;
  let callsAtStart = 0;
  if (countGl) {
    const proto = WebGL2RenderingContext.prototype;
    for (const name of Object.getOwnPropertyNames(proto)) {
      const descriptor = Object.getOwnPropertyDescriptor(proto, name);
      if (name === 'constructor' || typeof descriptor.value !== 'function') continue;
      const method = descriptor.value;
      proto[name] = function () {
        ++calls;
        if (recording) byName.set(name, (byName.get(name) || 0) + 1);
        return method.apply(this, arguments);
      };
    }
  }
  const requestFrame = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    return requestFrame.call(window, (time) => {
      const before = calls;
      const start = performance.now();
      try {
        callback(time);
      } finally {
        if (recording) {
          const steps = window.finlines.steps?.() ?? {count: null, ms: null};
          records.push([time, performance.now() - start, calls - before, steps.count, steps.ms]);
          console.timeStamp(`finlines-bench-steps ${steps.count} ${steps.ms}`);  // marks the callback in a trace
        }
      }
    });
  };
  window.finlinesBench = {
    start() {
      records.length = 0;
      byName.clear();
      callsAtStart = calls;
      recording = true;
    },
    stop() {
      recording = false;
      return {records, byName: Object.fromEntries(byName), calls: calls - callsAtStart};
    },
  };
}

// The level from a save holding `fish` level-1 fish on it, measured for frameSeconds under the throttle
// once the level's opening (its fade, the first frames' uploads) is past.
async function measureLevel(browser, url, fish, {countGl = false, trace = false, profile = false,
                                                throttle = args.throttle} = {}) {
  const saved = savedGame({levelNumber: args.level, currentSavedLevelNumber: args.level, lvl1Fish: fish}, args.nativeDir);
  const recorder = `(${frameRecorder.toString()})(${countGl});`;
  const {page, log, close} = await openPage(browser, url, {width: args.width, height: args.height, scale: args.ratio,
    beforeScripts: saved + '\n' + recorder});
  try {
    const opened = await waitForState(page, (s) => s.scene === args.level && s.fish.length >= fish, {
      what: `level ${args.level} with ${fish} fish`, log, timeoutMs: 120000});
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: throttle});
    await waitForState(page, (s) => s.time > opened.time + 3, {what: 'the level past its opening', log, timeoutMs: 120000});
    const before = await waitForState(page, () => true, {log});
    if (trace) await page.tracing.start({categories: ['devtools.timeline']});
    if (profile) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', {interval: 250});
      await cdp.send('Profiler.start');
    }
    await page.evaluate(() => window.finlinesBench.start());
    // No state queries meanwhile: each would be a task of its own on the page's thread.
    await new Promise((r) => setTimeout(r, args.frameSeconds * 1000));
    const recorded = await page.evaluate(() => window.finlinesBench.stop());
    const profiled = profile ? (await cdp.send('Profiler.stop')).profile : null;
    const traced = trace ? JSON.parse(Buffer.from(await page.tracing.stop()).toString()) : null;
    const after = await waitForState(page, () => true, {log});
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: 1});
    return {recorded, traced, profiled, before, after};
  } finally {
    await close();
  }
}

// One frame per animation frame timestamp: the callbacks run for it added up, and the game's steps in
// it with the time they took; the first frame's steps are unknown.
function framesOf(records) {
  const frames = [];
  let before = null;
  for (const [time, work, calls, steps, stepsMs] of records) {
    const last = frames.at(-1);
    if (last && last.time === time) {
      last.work += work;
      last.calls += calls;
      ++last.callbacks;
    } else {
      frames.push({time, work, calls, callbacks: 1, steps: null, stepsMs: null});
    }
    const frame = frames.at(-1);
    if (steps !== null && before !== null) {
      frame.steps = (frame.steps ?? 0) + steps - before.steps;
      frame.stepsMs = (frame.stepsMs ?? 0) + stepsMs - before.stepsMs;
    }
    if (steps !== null) before = {steps, stepsMs};
  }
  return frames;
}

// Frame work by the number of steps the frame ran.
function workBySteps(frames) {
  const groups = {};
  for (const frame of frames) {
    if (frame.steps === null) continue;
    (groups[frame.steps] ||= []).push(frame.work);
  }
  return Object.fromEntries(Object.entries(groups).map(([steps, works]) => [steps, {frames: works.length, ...spread(works)}]));
}

// The recorded animation frame callbacks in the trace (those holding the recorder's mark): their wall
// and thread CPU time, which leaves out the time the thread waited for a core on a busy machine.
function tracedFrames(trace) {
  const events = trace.traceEvents || [];
  const marks = events.filter((e) => e.name === 'TimeStamp' && /^finlines-bench-steps /.test(e.args?.data?.message))
    .map((e) => {
      const [, steps, stepsMs] = e.args.data.message.split(' ').map(Number);
      return {ts: e.ts, tid: e.tid, steps, stepsMs};
    });
  const callbacks = events.filter((e) => e.name === 'FireAnimationFrame' && e.ph === 'X' && e.tdur !== undefined)
    .map((e) => ({...e, mark: marks.find((m) => m.tid === e.tid && m.ts >= e.ts && m.ts <= e.ts + e.dur)}))
    .filter((e) => e.mark);
  if (!callbacks.length) return null;
  // Steps so far, as marked: the difference from the callback before is this one's. Their time is wall
  // time, taken as CPU time in the callback's own proportion.
  const frames = callbacks.map((e, i) => ({
    wall: e.dur / 1000, work: e.tdur / 1000,
    steps: i > 0 ? e.mark.steps - callbacks[i - 1].mark.steps : null,
    stepsMs: i > 0 ? e.mark.stepsMs - callbacks[i - 1].mark.stepsMs : null}));
  return {callbacks: callbacks.length, wallMs: spread(frames.map((f) => f.wall)), cpuMs: spread(frames.map((f) => f.work)),
          cpuAtOneStepAFrame: oneStepFrames(frames, (f) => f.work / f.wall)};
}

// Time by function, self and with what it calls, the largest first, and by kind: the game's
// WebAssembly, the page's JavaScript, the browser's functions it calls, and the browser's own. Function
// names need a build linked with --profiling-funcs; without them the game's functions show by number.
function profileSummary(profile, frames, top = 25) {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const parent = new Map();
  for (const node of profile.nodes) for (const child of node.children || []) parent.set(child, node.id);
  const nameOf = (node) => node.callFrame.functionName || '(anonymous)';
  const kindOf = (node) => {
    const url = node.callFrame.url;
    if (url.startsWith('wasm://')) return 'the game (wasm)';
    if (url) return 'the page\'s JavaScript (emscripten\'s GL and SDL glue, page.js)';
    return /^\((program|idle|garbage collector)\)$/.test(nameOf(node)) ? nameOf(node) : 'browser functions (WebGL, DOM)';
  };
  const self = new Map();
  const inclusive = new Map();
  const kinds = {};
  for (let i = 0; i < profile.samples.length; ++i) {
    const ms = (profile.timeDeltas[i] || 0) / 1000;
    const node = byId.get(profile.samples[i]);
    self.set(nameOf(node), (self.get(nameOf(node)) || 0) + ms);
    kinds[kindOf(node)] = (kinds[kindOf(node)] || 0) + ms;
    const seen = new Set();
    for (let id = node.id; id !== undefined; id = parent.get(id)) {
      const name = nameOf(byId.get(id));
      if (seen.has(name)) continue;
      seen.add(name);
      inclusive.set(name, (inclusive.get(name) || 0) + ms);
    }
  }
  const largest = (map) => [...map].filter(([name]) => !/^\((root|program|idle)\)$/.test(name))
    .sort((a, b) => b[1] - a[1]).slice(0, top)
    .map(([name, ms]) => ({name: name.slice(0, 160), ms: round(ms), msPerFrame: round(ms / frames, 3)}));
  return {totalMs: round([...self.values()].reduce((a, b) => a + b, 0)),
          kinds: Object.fromEntries(Object.entries(kinds).map(([kind, ms]) => [kind, round(ms)])),
          self: largest(self), inclusive: largest(inclusive)};
}

// A frame that comes late runs more steps, so a slow picture (here: SwiftShader drawing in software)
// makes each frame's work larger than on a phone drawing at 60 frames a second. The game times its
// steps: each frame's work as if it had run one of them, its steps' time and the rest (the picture,
// the page). Frames: {work, steps, stepsMs}; `scale(frame)` turns wall milliseconds into the figure's.
function oneStepFrames(frames, scale = () => 1) {
  const known = frames.filter((f) => f.steps > 0);
  if (!known.length) return null;
  return {
    frameWorkMs: spread(known.map((f) => f.work - (f.steps - 1) / f.steps * f.stepsMs * scale(f))),
    stepMs: spread(known.map((f) => f.stepsMs / f.steps * scale(f))),
    restMs: spread(known.map((f) => f.work - f.stepsMs * scale(f))),
  };
}

async function frameFigures(browser, url) {
  const figures = [];
  for (const fish of args.fish) {
    const timed = await measureLevel(browser, url, fish, {trace: true});
    const counted = await measureLevel(browser, url, fish, {countGl: true});
    const frames = framesOf(timed.recorded.records);
    const intervals = frames.slice(1).map((f, i) => f.time - frames[i].time);
    const countedFrames = framesOf(counted.recorded.records);
    const names = Object.entries(counted.recorded.byName).sort((a, b) => b[1] - a[1]).slice(0, 12)
      .map(([name, n]) => [name, round(n / countedFrames.length, 1)]);
    figures.push({
      fish, level: args.level, throttle: args.throttle, seconds: args.frameSeconds,
      fishSeen: [timed.before.fish.length, timed.after.fish.length],
      renderScale: [timed.before.renderScale, timed.after.renderScale],
      frames: frames.length,
      callbacksPerFrame: round(timed.recorded.records.length / frames.length),
      // The game steps 1/60 s at a time, up to 4 in a frame that comes late: late frames do more work.
      stepsPerFrame: spread(frames.filter((f) => f.steps !== null).map((f) => f.steps)),
      frameWorkMsBySteps: workBySteps(frames),
      atOneStepAFrame: oneStepFrames(frames),
      frameWorkMs: spread(frames.map((f) => f.work)),
      betweenFramesMs: spread(intervals),
      traced: tracedFrames(timed.traced),
      glCallsPerFrame: spread(countedFrames.map((f) => f.calls)),
      glCallsOutsideFrames: counted.recorded.calls - countedFrames.reduce((a, f) => a + f.calls, 0),
      glCallsByName: Object.fromEntries(names),
      frameWorkMsWhileCounting: spread(countedFrames.map((f) => f.work)),
      load: machineLoad(),
    });
  }
  if (args.profile) {
    // At full speed: the throttle's pauses are charged to whatever JavaScript runs when they come, so
    // under it small functions of the page's glue showed tens of times their share.
    const profiled = await measureLevel(browser, url, args.fish[0], {profile: true, throttle: 1});
    fs.writeFileSync(args.profile, JSON.stringify(profiled.profiled));
    // Per frame, as the steps in a frame vary from run to run with how late the frames come.
    const frames = framesOf(profiled.recorded.records);
    figures.push({profile: args.profile, fish: args.fish[0], frames: frames.length,
                  stepsPerFrame: spread(frames.filter((f) => f.steps !== null).map((f) => f.steps)),
                  ...profileSummary(profiled.profiled, frames.length)});
  }
  return figures;
}

async function browserFigures() {
  const served = await servePage(args.pageDir);
  const browser = await launchBrowser();
  try {
    const result = {};
    if (args.only !== 'frames') result.load = await loadFigures(browser.browser, served.url);
    if (args.only !== 'load') result.frames = await frameFigures(browser.browser, served.url);
    return result;
  } finally {
    await browser.close();
    await served.close();
  }
}

const result = {machine: machineLoad(), transfer: transferSizes(), browser: await browserFigures()};
if (args.only !== 'frames') {
  result.native = nativeFigures();
  if (result.native.stepMeanMs) result.browserOverNative = result.browser.load.stepMeanMs / result.native.stepMeanMs;
}
console.log(JSON.stringify(result, null, 2));
for (const f of result.browser.frames || []) {
  if (!f.frameWorkMs) continue;
  const three = (x) => (x ? `${x.p50} / ${x.p95} / ${x.max}` : '-');
  console.error(`${f.fish} fish, level ${f.level}, CPU ${f.throttle}x slower, ${f.frames} frames, ${f.stepsPerFrame?.mean} steps a ` +
    `frame: frame work p50 / p95 / max ${three(f.frameWorkMs)} ms wall, ${three(f.traced?.cpuMs)} ms CPU; at one step a ` +
    `frame ${three(f.atOneStepAFrame?.frameWorkMs)} ms wall, ${three(f.traced?.cpuAtOneStepAFrame?.frameWorkMs)} ms CPU; ` +
    `WebGL calls a frame ${three(f.glCallsPerFrame)}`);
}
