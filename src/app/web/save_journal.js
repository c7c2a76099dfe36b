// The save journal: a copy of the store's files in localStorage, written before each IndexedDB sync,
// because a page that is leaving does not live to finish one. It names only the store's own files and
// carries a generation that the store's folder in IndexedDB carries too, so at the next start it replaces
// what IndexedDB held only when it is whole and newer; what it replaces is kept aside, and a journal that
// is neither leaves the save exactly as it was.
//
// Works on emscripten's FS object (or anything with the same calls), so node runs it over a stand-in.
var FinlinesJournal = (function () {
  const format = 'finlines-save-journal';
  const storeDir = '/save/finlines';
  const generationFile = '/save/journal-generation';
  // The database and its rollback journal or WAL: not the copies of broken stores set aside beside them.
  const storeNames = ['save.db', 'save.db-journal', 'save.db-wal'];
  const keptSuffix = '.before-journal-';
  const keptGenerations = 3;
  // A store is bounded at 16 MiB; its journal in base64 is a third larger, and localStorage holds 5 MB.
  const maxJournalChars = 24 << 20;
  const sqliteHeader = new TextEncoder().encode('SQLite format 3\0');

  function crc32(bytes) {
    let crc = ~0;
    for (let i = 0; i < bytes.length; ++i) {
      crc ^= bytes[i];
      for (let k = 0; k < 8; ++k) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
    }
    return ~crc >>> 0;
  }

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function fromBase64(text) {
    if (typeof text !== 'string' || !/^[A-Za-z0-9+/]*={0,2}$/.test(text) || text.length % 4 !== 0)
      throw new Error('a file is not base64');
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  function exists(FS, path) {
    try {
      FS.stat(path);
      return true;
    } catch (error) {
      return false;
    }
  }

  function isFile(FS, path) {
    try {
      return FS.isFile(FS.stat(path).mode);
    } catch (error) {
      return false;
    }
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  // The generation of the store's files as IndexedDB last took them: 0 for none or an unreadable one.
  function readGeneration(FS) {
    try {
      const text = new TextDecoder().decode(FS.readFile(generationFile));
      return /^[0-9]{1,15}$/.test(text.trim()) ? Number(text.trim()) : 0;
    } catch (error) {
      return 0;
    }
  }

  function writeGeneration(FS, generation) {
    FS.writeFile(generationFile, String(generation));
  }

  // The journal's text for the store's files as they are now.
  function encode(FS, generation) {
    const files = {};
    for (const name of storeNames) {
      const path = storeDir + '/' + name;
      if (!isFile(FS, path)) continue;
      const bytes = FS.readFile(path);
      files[name] = {size: bytes.length, crc32: crc32(bytes), data: toBase64(bytes)};
    }
    return JSON.stringify({format, generation, files});
  }

  // The journal's generation and files, or an Error saying why it cannot be used.
  function decode(text) {
    if (typeof text !== 'string') throw new Error('not text');
    if (text.length > maxJournalChars) throw new Error(`${text.length} characters, more than a store's journal holds`);
    let journal;
    try {
      journal = JSON.parse(text);
    } catch (error) {
      throw new Error('not JSON (' + error.message + ')');
    }
    if (!journal || typeof journal !== 'object' || journal.format !== format) throw new Error(`not a ${format}`);
    if (!Number.isSafeInteger(journal.generation) || journal.generation < 1) throw new Error('no generation');
    if (!journal.files || typeof journal.files !== 'object' || Array.isArray(journal.files)) throw new Error('no files');
    const files = {};
    for (const name of Object.keys(journal.files)) {
      if (!storeNames.includes(name)) throw new Error(`names ${JSON.stringify(name.slice(0, 80))}, not a file of the store`);
      const entry = journal.files[name];
      if (!entry || typeof entry !== 'object') throw new Error(`${name}: no entry`);
      const bytes = fromBase64(entry.data);
      if (bytes.length !== entry.size || crc32(bytes) !== entry.crc32) throw new Error(`${name}: not whole (size or checksum differs)`);
      files[name] = bytes;
    }
    if (!files['save.db']) throw new Error('no save.db');
    if (files['save.db'].length > 0 && !sameBytes(files['save.db'].subarray(0, sqliteHeader.length), sqliteHeader))
      throw new Error('its save.db is not an SQLite database');
    return {generation: journal.generation, files};
  }

  // Sets aside, under names no store or journal uses, the copies this journal would replace.
  function keepAside(FS, names, generation) {
    const kept = [];
    for (const name of names) {
      const from = storeDir + '/' + name;
      const to = from + keptSuffix + generation;
      if (exists(FS, to)) removeTree(FS, to);
      FS.rename(from, to);
      kept.push({from, to});
    }
    return kept;
  }

  function removeTree(FS, path) {
    if (FS.isDir(FS.stat(path).mode)) {
      for (const name of FS.readdir(path)) if (name !== '.' && name !== '..') removeTree(FS, path + '/' + name);
      FS.rmdir(path);
    } else {
      FS.unlink(path);
    }
  }

  // Only the newest few sets kept aside stay: every start after an unfinished sync makes one.
  function pruneKept(FS) {
    const generations = new Set();
    for (const name of FS.readdir(storeDir)) {
      const at = name.indexOf(keptSuffix);
      if (at > 0 && storeNames.includes(name.slice(0, at))) generations.add(Number(name.slice(at + keptSuffix.length)));
    }
    const old = [...generations].sort((a, b) => b - a).slice(keptGenerations);
    for (const name of FS.readdir(storeDir)) {
      const at = name.indexOf(keptSuffix);
      if (at > 0 && old.includes(Number(name.slice(at + keptSuffix.length)))) removeTree(FS, storeDir + '/' + name);
    }
  }

  // Puts a journal back over what IndexedDB held. Answers {applied, generation, reason, kept}.
  function restore(FS, text) {
    const held = readGeneration(FS);
    if (text === null || text === undefined) return {applied: false, generation: held, reason: 'no journal', kept: []};
    let journal;
    try {
      journal = decode(text);
    } catch (error) {
      return {applied: false, generation: held, reason: 'unreadable: ' + error.message, kept: []};
    }
    if (journal.generation <= held)
      return {applied: false, generation: held, reason: `older (generation ${journal.generation}, IndexedDB holds ${held})`, kept: []};

    FS.mkdirTree(storeDir);
    const same = (name) => {
      const path = storeDir + '/' + name;
      return journal.files[name] && isFile(FS, path) && sameBytes(FS.readFile(path), journal.files[name]);
    };
    // What differs from the journal goes aside, all of it before anything is written.
    const replaced = storeNames.filter((name) => exists(FS, storeDir + '/' + name) && !same(name));
    const written = storeNames.filter((name) => journal.files[name] && !same(name));
    const kept = keepAside(FS, replaced, held);
    try {
      for (const name of written) FS.writeFile(storeDir + '/' + name, journal.files[name]);
      writeGeneration(FS, journal.generation);
    } catch (error) {
      for (const name of written) if (exists(FS, storeDir + '/' + name)) removeTree(FS, storeDir + '/' + name);
      for (const {from, to} of kept) FS.rename(to, from);
      return {applied: false, generation: held, reason: 'could not be written: ' + error.message, kept: []};
    }
    pruneKept(FS);
    return {applied: true, generation: journal.generation, reason: `generation ${journal.generation} over ${held}`,
            kept: kept.map((k) => k.to)};
  }

  // Whatever an older page's journal wrote outside the store's folder: removed, as nothing reads it.
  function removeForeign(FS, root) {
    const removed = [];
    for (const name of FS.readdir(root)) {
      if (name === '.' || name === '..') continue;
      const path = root + '/' + name;
      if (path === storeDir || path === generationFile) continue;
      removeTree(FS, path);
      removed.push(path);
    }
    return removed;
  }

  return {format, storeDir, generationFile, storeNames, encode, decode, restore, readGeneration, writeGeneration,
          removeForeign, crc32};
})();
if (typeof module !== 'undefined' && module.exports) module.exports = FinlinesJournal;
