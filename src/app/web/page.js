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
    FS.syncfs(false, (error) => {
      syncing = false;
      if (error) console.error('finlines: saving to IndexedDB failed: ' + error);
      else Module.finlinesSyncs = (Module.finlinesSyncs || 0) + 1;
      if (queued) {
        queued = false;
        persist();
      }
    });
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
      lastSignature = signature(saveRoot);
      removeRunDependency('finlines-save');
    });
  });

  function hide() {
    if (Module.pauseMainLoop) Module.pauseMainLoop();
    syncIfChanged();
    persist();
  }
  function show() {
    Module.finlinesResumed = true;
    if (Module.resumeMainLoop) Module.resumeMainLoop();
  }
  document.addEventListener('visibilitychange', () => (document.visibilityState === 'hidden' ? hide() : show()));
  window.addEventListener('pagehide', () => {
    syncIfChanged();
    persist();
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
