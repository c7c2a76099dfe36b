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

// The tutorial played by script, and a level at its cap of 200 fish crowding the tank (the crowd's
// avoidance, many labels and marks turned every way).
const plays = [
  {
    name: 'scripted tutorial',
    args: ['--seed', '7', '--seconds', '95', '--script', 'SCRIPT'],
    check(played) {
      assert.equal(played.scene, 1);
      // Bought: two fish, or the level-2 fish the taps merged them into.
      const bought = played.fish.length >= 2 || played.fish.some((f) => f.fishLevel >= 2);
      assert.ok(bought && played.level.Money > 0, 'the run earned money and bought a fish');
    },
  },
  {
    name: '200 fish',
    fish: 200,
    args: ['--seed', '5', '--level', '2', '--seconds', '12'],
    check(played) {
      assert.equal(played.scene, 2);
      assert.ok(played.fish.length >= 150, `${played.fish.length} fish in the tank`);
    },
  },
];

for (const play of plays) {
  test(`${play.name}: one seeded run dumps the same bytes under node and natively`, () => {
    const {node, native} = builds();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'finlines-same-game-'));
    const script = path.join(dir, 'script.json');
    fs.writeFileSync(script, JSON.stringify(tutorialScript()));
    const withScript = {...play, args: play.args.map((a) => (a === 'SCRIPT' ? script : a))};
    const fromNative = run(native, [], dir, 'native', withScript);
    const fromNode = run(process.execPath, ['--no-experimental-fetch', node], dir, 'node', withScript);
    play.check(JSON.parse(fromNative));
    // Kept on a difference, to compare the two.
    assert.ok(fromNode.equals(fromNative), `the dumps differ: see ${dir}/native.json and ${dir}/node.json`);
    fs.rmSync(dir, {recursive: true, force: true});
  });
}
