// The web build plays the same game: one seeded scripted run on the tutorial level gives the same
// state dump, byte for byte, from the executable under node and from the native one.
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
function script() {
  const drag = (at) => ({at, drag: {tag: 'fish', index: 0, to: '@DropPoint', seconds: 1.0}});
  const steps = [4, 13, 22, 31, 40, 49].map(drag);
  steps.push({at: 58, click: 'AddFishButton'});
  steps.push({at: 60, tap: {tag: 'fish', index: 0}}, {at: 60.5, tap: {tag: 'fish', index: 1}});
  steps.push(...[64, 73, 82].map(drag), {at: 91, click: 'IncomeButton'});
  return {steps};
}

function run(command, args, dir, name) {
  const dump = path.join(dir, `${name}.json`);
  execFileSync(command, [...args, '--headless', '--seed', '7', '--seconds', '95', '--assets', path.join(root, 'assets'),
                         '--save', path.join(dir, `${name}.db`), '--script', path.join(dir, 'script.json'),
                         '--dump', dump], {stdio: ['ignore', 'ignore', 'pipe']});
  return fs.readFileSync(dump);
}

test('one seeded scripted run dumps the same bytes under node and natively', () => {
  const {node, native} = builds();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'finlines-same-game-'));
  fs.writeFileSync(path.join(dir, 'script.json'), JSON.stringify(script()));
  const fromNative = run(native, [], dir, 'native');
  const fromNode = run(process.execPath, ['--no-experimental-fetch', node], dir, 'node');
  const played = JSON.parse(fromNative);
  assert.equal(played.scene, 1);
  // Bought: two fish, or the level-2 fish the taps merged them into.
  const bought = played.fish.length >= 2 || played.fish.some((f) => f.fishLevel >= 2);
  assert.ok(bought && played.level.Money > 0, 'the run earned money and bought a fish');
  // Kept on a difference, to compare the two.
  assert.ok(fromNode.equals(fromNative), `the dumps differ: see ${dir}/native.json and ${dir}/node.json`);
  fs.rmSync(dir, {recursive: true, force: true});
});
