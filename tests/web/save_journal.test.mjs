// The page's save journal (src/app/web/save_journal.js) over an in-memory copy of the page's file system:
// it goes back over the save from IndexedDB only when whole and newer, keeps aside what it replaces, and
// no journal at all, whatever its bytes, leaves the store worse than before.
//
// The journal code is the page's JavaScript (it runs before the game's WebAssembly starts), so it is
// fuzzed here, under node, with seeded random journals; FINLINES_JOURNAL_FUZZ_CASES runs more of them.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {MemoryFs} from './memory_fs.mjs';

const Journal = createRequire(import.meta.url)('../../src/app/web/save_journal.js');
const store = Journal.storeDir;

const sqlite = (text) => new Uint8Array([...new TextEncoder().encode('SQLite format 3\0'), ...new TextEncoder().encode(text)]);
const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const crc = (bytes) => Journal.crc32(bytes);

// The store as IndexedDB gave it back: a save of `generation` with money 500, and its WAL.
function goodStore(generation = 4) {
  const fs = new MemoryFs();
  fs.mkdirTree(store);
  fs.writeFile(store + '/save.db', sqlite('money=500'));
  fs.writeFile(store + '/save.db-wal', sqlite('wal of money=500'));
  if (generation) Journal.writeGeneration(fs, generation);
  return fs;
}

function journalText(files, generation, tweak = (j) => j) {
  const entries = {};
  for (const [name, bytes] of Object.entries(files)) entries[name] = {size: bytes.length, crc32: crc(bytes), data: b64(bytes)};
  return JSON.stringify(tweak({format: Journal.format, generation, files: entries}));
}

const text = (fs, path) => Buffer.from(fs.readFile(path)).toString('latin1');

describe('the save journal, case by case', () => {
  const newer = {'save.db': sqlite('money=495 fish=2')};
  // Journals that must leave the store from IndexedDB exactly as it was.
  const refused = [
    {name: 'none', journal: null, reason: /no journal/},
    {name: 'noise', journal: '\u0007\u00ff{"x', reason: /unreadable: not JSON/},
    {name: 'an empty text', journal: '', reason: /unreadable: not JSON/},
    {name: 'the old format, paths as keys', journal: JSON.stringify({'/save/finlines/save.db': b64(newer['save.db'])}),
     reason: /unreadable: not a finlines-save-journal/},
    {name: 'older than the save (the page\'s own journal from before a synced purchase)',
     journal: journalText(newer, 3), reason: /older \(generation 3, IndexedDB holds 4\)/},
    {name: 'as old as the save', journal: journalText(newer, 4), reason: /older/},
    {name: 'without a generation', journal: journalText(newer, 5, (j) => ({...j, generation: undefined})), reason: /no generation/},
    {name: 'a generation that is not a number', journal: journalText(newer, 5, (j) => ({...j, generation: '9'})), reason: /no generation/},
    // The first file is fine; nothing at all is applied when a later one is not.
    {name: 'naming a path inside save.db', journal: journalText({...newer, 'save.db/x': sqlite('x')}, 9), reason: /not a file of the store/},
    {name: 'naming the page\'s level data', journal: journalText({...newer, '/assets/scenes/level1.json': sqlite('{}')}, 9),
     reason: /not a file of the store/},
    {name: 'naming the font', journal: journalText({...newer, '../../usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf': sqlite('')}, 9),
     reason: /not a file of the store/},
    {name: 'naming a set-aside copy', journal: journalText({...newer, 'save.db.corrupt-1': sqlite('')}, 9), reason: /not a file of the store/},
    {name: 'a file cut short', journal: journalText(newer, 9, (j) => {
      j.files['save.db'].data = j.files['save.db'].data.slice(0, 8);
      return j;
    }), reason: /not whole/},
    {name: 'a changed byte', journal: journalText(newer, 9, (j) => {
      j.files['save.db'].data = b64(sqlite('money=999 fish=2'));
      return j;
    }), reason: /not whole/},
    {name: 'a file that is not base64', journal: journalText(newer, 9, (j) => {
      j.files['save.db'].data = '%%';
      return j;
    }), reason: /not base64/},
    {name: 'no save.db', journal: journalText({'save.db-wal': sqlite('w')}, 9), reason: /no save\.db/},
    {name: 'a save.db that is not SQLite', journal: journalText({'save.db': new TextEncoder().encode('{"money":1e9}')}, 9),
     reason: /not an SQLite database/},
  ];
  for (const c of refused) {
    test(`leaves the save as it was: ${c.name}`, () => {
      const fs = goodStore();
      const before = fs.snapshot();
      const result = Journal.restore(fs, c.journal);
      assert.equal(result.applied, false);
      assert.match(result.reason, c.reason);
      assert.equal(result.generation, 4);
      assert.deepEqual(fs.snapshot(), before);
    });
  }

  test('a whole, newer journal becomes the store; what it replaces is kept aside', () => {
    const fs = goodStore();
    const result = Journal.restore(fs, journalText(newer, 7));
    assert.equal(result.applied, true);
    assert.equal(result.generation, 7);
    assert.equal(Journal.readGeneration(fs), 7);
    assert.equal(text(fs, store + '/save.db'), Buffer.from(newer['save.db']).toString('latin1'));
    // The journal has no WAL: the old one must not be replayed over the new database.
    assert.throws(() => fs.stat(store + '/save.db-wal'));
    assert.deepEqual(result.kept.sort(), [store + '/save.db-wal.before-journal-4', store + '/save.db.before-journal-4']);
    assert.match(text(fs, store + '/save.db.before-journal-4'), /money=500$/);
    assert.match(text(fs, store + '/save.db-wal.before-journal-4'), /wal of money=500$/);
  });

  test('files the journal holds byte for byte are left in place, not kept aside twice', () => {
    const fs = goodStore();
    const result = Journal.restore(fs, journalText({'save.db': fs.readFile(store + '/save.db'), 'save.db-wal': sqlite('newer wal')}, 5));
    assert.equal(result.applied, true);
    assert.deepEqual(result.kept, [store + '/save.db-wal.before-journal-4']);
  });

  test('over an empty IndexedDB, and over a save.db an old page turned into a folder', () => {
    const empty = new MemoryFs();
    assert.equal(Journal.restore(empty, journalText(newer, 1)).applied, true);
    assert.match(text(empty, store + '/save.db'), /money=495/);

    const folder = goodStore();
    folder.unlink(store + '/save.db');
    folder.mkdir(store + '/save.db');
    folder.writeFile(store + '/save.db/x', 'junk');
    const result = Journal.restore(folder, journalText(newer, 5));
    assert.equal(result.applied, true);
    assert.match(text(folder, store + '/save.db'), /money=495/);
    assert.equal(text(folder, store + '/save.db.before-journal-4/x'), 'junk');
  });

  test('only the newest three sets kept aside stay', () => {
    const fs = goodStore(1);
    for (let generation = 2; generation <= 7; ++generation) {
      assert.equal(Journal.restore(fs, journalText({'save.db': sqlite('money=' + generation)}, generation)).applied, true);
    }
    const kept = fs.readdir(store).filter((name) => name.includes('.before-journal-'));
    assert.deepEqual(kept.sort(), ['save.db.before-journal-4', 'save.db.before-journal-5', 'save.db.before-journal-6']);
  });

  test('encodes the store\'s own files only, and decodes them back', () => {
    const fs = goodStore();
    fs.writeFile(store + '/save.db.corrupt-20260101', sqlite('broken'));
    fs.writeFile(store + '/events.log', 'log');
    const decoded = Journal.decode(Journal.encode(fs, 8));
    assert.equal(decoded.generation, 8);
    assert.deepEqual(Object.keys(decoded.files).sort(), ['save.db', 'save.db-wal']);
    assert.deepEqual(decoded.files['save.db'], fs.readFile(store + '/save.db'));
  });

  test('what an old page\'s journal left outside the store\'s folder is removed, the store and its generation kept', () => {
    const fs = goodStore();
    fs.mkdirTree('/save/assets/scenes');
    fs.writeFile('/save/assets/scenes/level1.json', '{}');
    fs.writeFile('/save/x', 'x');
    assert.deepEqual(Journal.removeForeign(fs, '/save').sort(), ['/save/assets', '/save/x']);
    assert.deepEqual(fs.readdir('/save'), ['.', '..', 'finlines', 'journal-generation']);
    assert.match(text(fs, store + '/save.db'), /money=500/);
  });
});

// A small seeded generator, so a failure names the case that reproduces it.
function random(seed) {
  let s = seed >>> 0 || 1;
  const next = () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s / 0x100000000;
  };
  const int = (n) => Math.floor(next() * n);
  return {next, int, pick: (list) => list[int(list.length)]};
}

const names = ['save.db', 'save.db-wal', 'save.db-journal', 'save.db-shm', 'save.db/x', '/save/finlines/save.db', '../save.db',
               'save.db.before-journal-4', '', '__proto__', 'constructor', 'save.db\u0000'];

function randomBytes(r, max) {
  const bytes = new Uint8Array(r.int(max));
  for (let i = 0; i < bytes.length; ++i) bytes[i] = r.int(256);
  return bytes;
}

// One journal text from one of several shapes: raw noise, a well-formed journal with hostile parts, or a
// good journal damaged at random.
function randomJournal(r) {
  const shape = r.int(4);
  if (shape === 0) return Buffer.from(randomBytes(r, 64)).toString('latin1');
  const files = {};
  for (let i = r.int(4); i >= 0; --i) files[r.pick(names.slice(0, r.next() < 0.7 ? 3 : names.length))] = r.next() < 0.8 ? sqlite('m' + r.int(1000)) : randomBytes(r, 40);
  let text = journalText(files, r.pick([0, 1, 3, 4, 5, 9, 2 ** 53, -1, 4.5]), (j) => {
    if (r.next() < 0.1) j.format = 'other';
    if (r.next() < 0.1) j.files = r.pick([null, [], 'x', {}]);
    return j;
  });
  if (shape === 3) {
    const chars = [...text];
    for (let i = 1 + r.int(4); i > 0; --i) {
      const at = r.int(chars.length + 1);
      const op = r.int(3);
      if (op === 0) chars.splice(at, 1 + r.int(8));
      else if (op === 1) chars.splice(at, 0, String.fromCharCode(r.int(128)));
      else chars.length = Math.min(chars.length, at);
    }
    text = chars.join('');
  }
  return text;
}

describe('the save journal under random journals', () => {
  test('the store is never worse than before', () => {
    const cases = Number(process.env.FINLINES_JOURNAL_FUZZ_CASES || 4000);
    const seed = Number(process.env.FINLINES_JOURNAL_FUZZ_SEED || 20270102);
    let applied = 0;
    for (let i = 0; i < cases; ++i) {
      const r = random(seed + i);
      // A save with its WAL, one without, or an IndexedDB that holds nothing yet.
      const fs = [() => goodStore(), () => {
        const f = goodStore(2);
        f.unlink(store + '/save.db-wal');
        return f;
      }, () => {
        const f = new MemoryFs();
        f.mkdir('/save');  // the page's mount point, always there
        return f;
      }][r.int(3)]();
      const held = Journal.readGeneration(fs);
      const before = fs.snapshot();
      const journal = randomJournal(r);
      const where = `case ${i} (seed ${seed + i}): ${JSON.stringify(journal).slice(0, 300)}`;
      let result;
      assert.doesNotThrow(() => (result = Journal.restore(fs, journal)), where);
      const after = fs.snapshot();
      if (!result.applied) {
        assert.deepEqual(after, before, 'a journal not applied changes nothing; ' + where);
        continue;
      }
      ++applied;
      const decoded = Journal.decode(journal);
      assert.ok(decoded.generation > held, 'only a newer journal is applied; ' + where);
      // Every file the save had is still there, at its place or kept aside, byte for byte.
      for (const [path, bytes] of before) {
        if (bytes === null || path === Journal.generationFile) continue;
        const kept = after.get(path) === bytes || after.get(`${path}.before-journal-${held}`) === bytes;
        assert.ok(kept, `${path} is kept; ` + where);
      }
      // Nothing appears outside the store's folder but its generation.
      for (const path of after.keys()) {
        if (!before.has(path)) assert.ok(path.startsWith(store) || path === Journal.generationFile, `${path} appeared; ` + where);
      }
      for (const name of Journal.storeNames) {
        const expected = decoded.files[name] ? b64(decoded.files[name]) : undefined;
        assert.equal(after.get(store + '/' + name), expected, `${name} is the journal's; ` + where);
      }
    }
    assert.ok(applied > 0, 'some random journals were whole and newer, so both outcomes were checked');
  });
});
