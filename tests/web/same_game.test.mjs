// The web build plays the same game: seeded runs give the same state dump, byte for byte, from the
// executable under node and from the native one.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

function builds() {
  const node = process.env.FINLINES_NODE_BUILD;
  const native = process.env.FINLINES_NATIVE_BUILD;
  if (!node || !native) throw new Error('FINLINES_NODE_BUILD and FINLINES_NATIVE_BUILD must name the build trees');
  return {node: path.join(node, 'src/app/finlines.js'), native: path.join(native, 'src/app/finlines')};
}

// Drags to the drop point, a purchase, taps on fish and the upgrade: most of what the game does.
function tutorialScript() {
  const drag = (at) => ({at, drag: {tag: 'fish', index: 0, to: '@DropPoint', seconds: 1.0}});
  const steps = [4, 13, 22, 31, 40, 49].map(drag);
  steps.push({at: 58, click: 'AddFishButton'});
  steps.push({at: 60, tap: {tag: 'fish', index: 0}}, {at: 60.5, tap: {tag: 'fish', index: 1}});
  steps.push(...[64, 73, 82].map(drag), {at: 91, click: 'IncomeButton'});
  return {steps};
}

// One run of each build on the same save, seed and length: the game's dump at the end.
function run(command, args, dir, name, play) {
  const save = path.join(dir, `${name}.db`);
  const dump = path.join(dir, `${name}.json`);
  const options = {stdio: ['ignore', 'ignore', 'pipe']};
  if (play.fish) execFileSync(command, [...args, 'store', 'set', 'lvl1Fish', String(play.fish), '--save', save], options);
  execFileSync(command, [...args, '--headless', '--assets', path.join(root, 'assets'), '--save', save, ...play.args,
                         '--dump', dump], options);
  return fs.readFileSync(dump);
}

// Equal but for numbers one step of their written rounding apart (angles modulo 360): the C libraries'
// sin, cos and atan2 may differ in their last bit, and among the many figures of 200 fish one such bit
// can fall on a rounding boundary (0.66005 written 0.6601 or 0.66). Anything else differing fails.
function sameWithinRounding(native, node) {
  const decimals = (x) => (String(x).split('.')[1] || '').length;
  const close = (a, b, angle) => {
    const step = 10 ** -Math.max(decimals(a), decimals(b));
    const d = Math.abs(a - b);
    return d <= step * 1.001 || (angle && Math.abs(d - 360) <= step * 1.001);
  };
  const walk = (a, b, at) => {
    if (typeof a === 'number' && typeof b === 'number') {
      assert.ok(close(a, b, /\/rotation\/\d+$/.test(at)), `${at}: ${a} natively, ${b} under node`);
    } else if (a && b && typeof a === 'object' && typeof b === 'object') {
      assert.deepEqual(Object.keys(a), Object.keys(b), `${at}: different fields`);
      for (const k of Object.keys(a)) walk(a[k], b[k], `${at}/${k}`);
    } else {
      assert.equal(a, b, at);
    }
  };
  walk(JSON.parse(native), JSON.parse(node), '');
  return true;
}

// The tutorial played by script, and a level at its cap of 200 fish crowding the tank (the crowd's
// avoidance, many labels and marks turned every way).
const plays = [
  {
    name: 'scripted tutorial',
    args: ['--seed', '7', '--seconds', '95', '--script', 'SCRIPT'],
    same: (native, node) => native.equals(node),
    check(played) {
      // Bought: two fish, or the level-2 fish the taps merged them into; or the course is done already.
      const bought = played.fish.length >= 2 || played.fish.some((f) => f.fishLevel >= 2);
      assert.ok(played.scene === 2 || (played.scene === 1 && bought && played.level.Money > 0),
                `the run neither finished the course nor bought a fish (scene ${played.scene})`);
    },
  },
  {
    name: '200 fish',
    fish: 200,
    args: ['--seed', '5', '--level', '2', '--seconds', '12'],
    same: sameWithinRounding,
    check(played) {
      assert.equal(played.scene, 2);
      assert.ok(played.fish.length >= 150, `${played.fish.length} fish in the tank`);
    },
  },
];

for (const play of plays) {
  test(`${play.name}: one seeded run dumps the same game under node and natively`, () => {
    const {node, native} = builds();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'finlines-same-game-'));
    const script = path.join(dir, 'script.json');
    fs.writeFileSync(script, JSON.stringify(tutorialScript()));
    const withScript = {...play, args: play.args.map((a) => (a === 'SCRIPT' ? script : a))};
    const fromNative = run(native, [], dir, 'native', withScript);
    const fromNode = run(process.execPath, ['--no-experimental-fetch', node], dir, 'node', withScript);
    play.check(JSON.parse(fromNative));
    // Kept on a difference, to compare the two.
    assert.ok(play.same(fromNative, fromNode), `the dumps differ: see ${dir}/native.json and ${dir}/node.json`);
    fs.rmSync(dir, {recursive: true, force: true});
  });
}
