// The page's side of the game in a browser: the store's folder persisted in IndexedDB, a sync after
// every change to it, pause and resume with the page's visibility, sound on the first touch, and the
// read-only state query the page's tests read.
(function () {
  // The game's $XDG_DATA_HOME: the store is /save/finlines/save.db, as on the desktop under ~/.local/share.
  const saveRoot = '/save';
  let syncing = false;
  let queued = false;
  let lastSignature = '';

  // A sync counts a write as kept once it completes. One runs at a time; writes made meanwhile wait for
  // one more, so a burst of writes costs two syncs, not one each.
  function persist() {
    if (syncing) {
      queued = true;
      return;
    }
    syncing = true;
    const covers = journalWrites;
    FS.syncfs(false, (error) => {
      syncing = false;
      if (error) console.error('finlines: saving to IndexedDB failed: ' + error);
      else {
        Module.finlinesSyncs = (Module.finlinesSyncs || 0) + 1;
        if (!queued && covers === journalWrites) dropJournal();
      }
      if (queued) {
        queued = false;
        persist();
      }
    });
  }

  // An IndexedDB sync takes several round trips, and a page that is leaving (a reload, a closed tab) does
  // not live to finish one. So the store's files also go, at once, to a journal in localStorage, which
  // is written before the call returns; the next start puts them back, and a completed sync drops it.
  const journalKey = 'finlines-save-journal';
  let journalWrites = 0;
  // The database and its rollback journal or WAL, not the copies of a broken store set aside beside them.
  const isStoreFile = (name) => /^save\.db(-journal|-wal)?$/.test(name);

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function storeFiles(path, found) {
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..') continue;
      const child = path + '/' + name;
      const stat = FS.stat(child);
      if (FS.isDir(stat.mode)) storeFiles(child, found);
      else if (isStoreFile(name)) found[child] = toBase64(FS.readFile(child));
    }
    return found;
  }

  function writeJournal() {
    try {
      localStorage.setItem(journalKey, JSON.stringify(storeFiles(saveRoot, {})));
      ++journalWrites;
    } catch (error) {
      console.error('finlines: writing the save journal failed: ' + error);
    }
  }

  function dropJournal() {
    try {
      localStorage.removeItem(journalKey);
    } catch (error) {}
  }

  // Files of the journal replace the store's older copies from IndexedDB; true when there were any. An
  // unreadable journal is dropped: the game starts on what IndexedDB held.
  function replayJournal() {
    try {
      const files = JSON.parse(localStorage.getItem(journalKey) || 'null');
      if (!files) return false;
      for (const path of Object.keys(files)) {
        const bytes = Uint8Array.from(atob(files[path]), (c) => c.charCodeAt(0));
        FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
        FS.writeFile(path, bytes);
      }
      return true;
    } catch (error) {
      console.error('finlines: the save journal is unreadable and is dropped: ' + error);
      dropJournal();
      return false;
    }
  }

  // Names, sizes and change times of everything under the save folder: a change means a write.
  function signature(path) {
    let text = '';
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..') continue;
      const child = path + '/' + name;
      const stat = FS.stat(child);
      text += child + ':' + stat.size + ':' + stat.mtime.getTime() + ';';
      if (FS.isDir(stat.mode)) text += signature(child);
    }
    return text;
  }

  function syncIfChanged() {
    const now = signature(saveRoot);
    if (now === lastSignature) return;
    lastSignature = now;
    writeJournal();
    persist();
  }

  Module.finlinesFrameDone = () => {
    if (Module.finlinesFirstFrameMs === undefined) Module.finlinesFirstFrameMs = performance.now();
    syncIfChanged();
  };

  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    ENV.XDG_DATA_HOME = saveRoot;
    FS.mkdir(saveRoot);
    FS.mount(IDBFS, {}, saveRoot);
    addRunDependency('finlines-save');
    FS.syncfs(true, (error) => {
      if (error) console.error('finlines: reading the saves from IndexedDB failed: ' + error);
      const replayed = replayJournal();
      lastSignature = signature(saveRoot);
      if (replayed) persist();
      removeRunDependency('finlines-save');
    });
  });

  let left = false;  // the page has left (pagehide) and its scene has ended
  function hide() {
    if (Module.pauseMainLoop) Module.pauseMainLoop();
    syncIfChanged();
    persist();
  }
  function show() {
    if (left) return;  // the scene has ended; pageshow reloads the page
    Module.finlinesResumed = true;
    if (Module.resumeMainLoop) Module.resumeMainLoop();
  }
  document.addEventListener('visibilitychange', () => (document.visibilityState === 'hidden' ? hide() : show()));
  // Leaving ends the game's scene first, so saves it still had waiting are written and synced too. A page
  // the browser kept and shows again (back/forward) has no scene left: it starts again from its save.
  window.addEventListener('pagehide', () => {
    if (Module.pauseMainLoop) Module.pauseMainLoop();
    if (Module._finlines_page_leave && Module.calledRun) {
      Module._finlines_page_leave();
      left = true;
    }
    syncIfChanged();
    persist();
  });
  window.addEventListener('pageshow', (event) => {
    if (event.persisted && left) location.reload();
  });

  // Browsers keep sound off until a gesture; some only count the end of a touch.
  function resumeSound() {
    const context = Module.SDL2 && Module.SDL2.audioContext;
    if (context && context.state === 'suspended') context.resume();
  }
  for (const type of ['touchstart', 'touchend', 'pointerdown', 'pointerup', 'keydown']) {
    window.addEventListener(type, resumeSound, {capture: true, passive: true});
  }

  // For the page's tests: money, scene, fish levels and where things show, in CSS pixels. Reads only.
  window.finlines = {
    state() {
      if (!Module.calledRun || !Module._finlines_page_state) return null;
      return JSON.parse(UTF8ToString(Module._finlines_page_state()));
    },
    firstFrameMs() {
      return Module.finlinesFirstFrameMs === undefined ? null : Module.finlinesFirstFrameMs;
    },
    syncs() {
      return Module.finlinesSyncs || 0;
    },
    syncing() {
      return syncing || queued;
    },
  };
})();
