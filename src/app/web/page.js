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
    const covers = generation;
    FS.syncfs(false, (error) => {
      syncing = false;
      if (error) {
        console.error('finlines: saving to IndexedDB failed: ' + error);
        saveTrouble(error);
      } else {
        Module.finlinesSyncs = (Module.finlinesSyncs || 0) + 1;
        if (!queued && covers === generation) dropJournal();
      }
      if (queued) {
        queued = false;
        persist();
      }
    });
  }

  // An IndexedDB sync takes several round trips, and a page that is leaving (a reload, a closed tab) does
  // not live to finish one. So the store's files also go, at once, to a journal in localStorage, which
  // is written before the call returns; the next start puts them back (save_journal.js), and a completed
  // sync drops it. Each journal and the sync after it carry the same generation.
  const journalKey = 'finlines-save-journal';
  let generation = 0;

  function writeJournal() {
    ++generation;
    try {
      FinlinesJournal.writeGeneration(FS, generation);
      localStorage.setItem(journalKey, FinlinesJournal.encode(FS, generation));
    } catch (error) {
      console.error('finlines: writing the save journal failed: ' + error);
      saveTrouble(error);
    }
  }

  function dropJournal() {
    try {
      localStorage.removeItem(journalKey);
    } catch (error) {}
  }

  // The journal goes back over what IndexedDB held only when whole and newer; true when it did. Any
  // other journal is dropped and the save from IndexedDB stays exactly as it was.
  function replayJournal() {
    let text = null;
    try {
      text = localStorage.getItem(journalKey);
    } catch (error) {
      saveTrouble(error);
    }
    let result;
    try {
      result = FinlinesJournal.restore(FS, text);
    } catch (error) {  // the game starts whatever went wrong here
      result = {applied: false, generation: FinlinesJournal.readGeneration(FS), reason: 'failed: ' + error, kept: []};
    }
    generation = result.generation;
    if (result.applied) {
      console.log('finlines: the save journal was put back (' + result.reason + ')' +
                  (result.kept.length ? '; kept aside: ' + result.kept.join(', ') : ''));
    } else if (text !== null) {
      const why = result.reason.startsWith('unreadable') ? 'unreadable'
        : result.reason.startsWith('older') ? 'not newer than the save' : 'not applied';
      console.error('finlines: the save journal is ' + why + ' and is dropped (' + result.reason +
                    '); the save in IndexedDB is kept as it was');
      dropJournal();
    }
    return result.applied;
  }

  // Names, sizes and change times of everything under the save folder: a change means a write. Taken
  // every frame, so it walks the folder's nodes: a path lookup for each file cost five times as much.
  function signature(path, node = FS.lookupPath(path).node) {
    let text = '';
    for (const name of node.node_ops.readdir(node)) {
      if (name === '.' || name === '..') continue;
      const child = path + '/' + name;
      const childNode = FS.lookupNode(node, name);
      const stat = childNode.node_ops.getattr(childNode);
      text += child + ':' + stat.size + ':' + stat.mtime.getTime() + ';';
      if (FS.isDir(stat.mode)) text += signature(child, childNode);
    }
    return text;
  }

  function syncIfChanged() {
    if (signature(saveRoot) === lastSignature) return;
    writeJournal();  // writes the generation file too: the signature is taken after it
    lastSignature = signature(saveRoot);
    persist();
  }

  Module.finlinesFrameDone = () => {
    if (Module.finlinesFirstFrameMs === undefined) firstFrame();
    syncIfChanged();
  };

  // The game draws its own loading screen from here on: the page's loading view gives way to it.
  function firstFrame() {
    Module.finlinesFirstFrameMs = performance.now();
    window.dispatchEvent(new Event('finlines-first-frame'));
    askToKeepStorage();
  }

  // Browsers may clear a site's storage when the device runs short (and iOS after 7 days without a visit,
  // unless installed); a site that asks is kept where the browser agrees.
  function askToKeepStorage() {
    if (!navigator.storage || !navigator.storage.persist) return;
    navigator.storage.persisted()
      .then((kept) => kept || navigator.storage.persist())
      .then((kept) => {
        Module.finlinesStorageKept = kept;
        console.log('finlines: the browser ' + (kept ? 'keeps' : 'may clear') + ' this site\'s storage');
      })
      .catch((error) => console.warn('finlines: asking to keep the storage failed: ' + error));
  }

  // Where the browser will not keep the save (storage full, private mode, storage switched off) the player
  // is told once, on screen, rather than finding the progress gone later. The game plays on.
  let saveTroubleSeen = null;
  function saveTrouble(error) {
    if (saveTroubleSeen !== null) return;
    saveTroubleSeen = String(error && error.name ? error.name + ': ' + error.message : error);
    const box = document.getElementById('save-notice');
    if (!box) return;
    box.textContent = 'Finlines cannot save in this browser: its storage is full or switched off. ' +
                      'You can keep playing, but progress may be lost when the page closes. (Tap to close.)';
    box.hidden = false;
    // Until the player has seen it; pointerup, not click: a touch the game's input has taken gives no click.
    box.addEventListener('pointerup', () => (box.hidden = true), {once: true});
  }

  // emscripten's IDBFS never calls back when IndexedDB refuses a write: a full store aborts the
  // transaction, which it does not listen for, and its error handler reads the error from the wrong
  // object. The sync would wait for good and the player never hear of it. Each reconcile's transaction
  // here ends the sync with its error, once.
  function reportRefusedWrites() {
    const reconcile = IDBFS.reconcile;
    IDBFS.reconcile = (src, dst, callback) => {
      let answered = false;
      const answer = (error) => {
        if (answered) return;
        answered = true;
        callback(error);
      };
      const db = src.type === 'remote' ? src.db : dst.db;
      const open = db.transaction;
      db.transaction = function (...args) {
        db.transaction = open;
        const transaction = open.apply(db, args);
        const refused = (event) => answer(transaction.error || (event.target && event.target.error) ||
                                          new Error('IndexedDB refused the write'));
        transaction.addEventListener('error', refused);
        transaction.addEventListener('abort', refused);
        return transaction;
      };
      try {
        reconcile(src, dst, answer);
      } finally {
        db.transaction = open;
      }
    };
  }

  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    reportRefusedWrites();
    ENV.XDG_DATA_HOME = saveRoot;
    FS.mkdir(saveRoot);
    FS.mount(IDBFS, {}, saveRoot);
    addRunDependency('finlines-save');
    FS.syncfs(true, (error) => {
      if (error) {
        console.error('finlines: reading the saves from IndexedDB failed: ' + error);
        saveTrouble(error);
      }
      const removed = FinlinesJournal.removeForeign(FS, saveRoot);
      if (removed.length) console.warn('finlines: removed files no save uses: ' + removed.join(', '));
      const replayed = replayJournal();
      lastSignature = signature(saveRoot);
      if (replayed || removed.length) persist();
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

  // Browsers keep sound off until a gesture (some only count the end of a touch), and iOS leaves it
  // 'interrupted' after a call or another app's sound: either resumes at the next touch. A hidden page is
  // silent, and sounds again when shown where the browser lets it without a touch.
  function soundContext() {
    return Module.SDL2 && Module.SDL2.audioContext;
  }
  function resumeSound() {
    const context = soundContext();
    if (!context || document.visibilityState === 'hidden') return;
    if (context.state === 'suspended' || context.state === 'interrupted') context.resume().catch(() => {});
  }
  function followVisibilityWithSound() {
    const context = soundContext();
    if (!context) return;
    if (document.visibilityState === 'hidden') {
      if (context.state === 'running') context.suspend().catch(() => {});
    } else {
      resumeSound();
    }
  }
  for (const type of ['touchstart', 'touchend', 'pointerdown', 'pointerup', 'keydown']) {
    window.addEventListener(type, resumeSound, {capture: true, passive: true});
  }
  document.addEventListener('visibilitychange', followVisibilityWithSound);

  // Phones drop WebGL contexts (in the background, under GPU memory pressure, on a driver reset). A loss
  // that is cancelled lets the browser give the context back: the game draws nothing meanwhile and plays
  // on, then makes every GL resource again (app/window/window_app.cpp). A restored context has none of the
  // extensions the old one had switched on, so they are asked for again. Meanwhile a notice covers the
  // blank canvas and takes the taps that would otherwise buy or draw unseen.
  function keepGlContext(canvas) {
    const showLost = (lost) => {
      const notice = document.getElementById('picture-lost');
      if (notice) notice.hidden = !lost;
    };
    // The game learns of the loss here rather than asking the context every frame.
    const tellGame = (lost) => {
      if (Module._finlines_page_gl_lost) Module._finlines_page_gl_lost(lost ? 1 : 0);
    };
    canvas.addEventListener('webglcontextlost', (event) => {
      event.preventDefault();
      tellGame(true);
      showLost(true);
      console.warn('finlines: the GL context was lost; drawing pauses until the browser gives it back');
    });
    canvas.addEventListener('webglcontextrestored', () => {
      const context = GL.currentContext;
      if (context) {
        context.initExtensionsDone = false;
        GL.initExtensions(context);
      }
      tellGame(false);
      showLost(false);
      console.log('finlines: the GL context is back');
    });
  }
  if (Module.canvas) keepGlContext(Module.canvas);

  // The part of the screen a notch, rounded corners or a home indicator leave (CSS env(safe-area-inset-*),
  // with viewport-fit=cover), in CSS pixels [top, right, bottom, left], read from two elements padded by
  // them, top and left, bottom and right. The game asks every frame, and reading a computed style has the
  // browser work out the page's style: the insets are read again only once a ResizeObserver saw a probe's
  // box, as wide and high as its two insets, change.
  let safeAreaProbes = null;
  let safeInsets = null;
  const safeAreaProbe = (padding) => {
    const probe = document.createElement('div');
    probe.style.cssText = 'position: fixed; left: 0; top: 0; width: 0; height: 0; visibility: hidden; ' +
      'pointer-events: none; padding: ' + padding + ';';
    document.body.appendChild(probe);
    return probe;
  };
  Module.finlinesSafeInsets = () => {
    const watched = typeof ResizeObserver !== 'undefined';
    if (!safeAreaProbes) {
      safeAreaProbes = [safeAreaProbe('env(safe-area-inset-top, 0px) 0 0 env(safe-area-inset-left, 0px)'),
                        safeAreaProbe('0 env(safe-area-inset-right, 0px) env(safe-area-inset-bottom, 0px) 0')];
      if (watched) {
        const observer = new ResizeObserver(() => { safeInsets = null; });
        for (const probe of safeAreaProbes) observer.observe(probe, {box: 'border-box'});
      }
    }
    if (safeInsets) return safeInsets;
    const [start, end] = safeAreaProbes.map((probe) => getComputedStyle(probe));
    const insets = [start.paddingTop, end.paddingRight, end.paddingBottom, start.paddingLeft].map((v) => parseFloat(v) || 0);
    if (watched) safeInsets = insets;
    return insets;
  };

  // The game waits while the rotate prompt (shell.html's own rule decides when) covers it.
  const rotatePrompt = document.getElementById('rotate');
  Module.finlinesAsksToTurnUpright = () => !!rotatePrompt && getComputedStyle(rotatePrompt).display !== 'none';

  // Installed on the home screen the game may hold the screen upright; elsewhere browsers refuse, quietly.
  function lockPortrait() {
    const installed = navigator.standalone ||
                      matchMedia('(display-mode: standalone), (display-mode: fullscreen)').matches;
    if (!installed || !screen.orientation || !screen.orientation.lock) return;
    screen.orientation.lock('portrait').catch(() => {});
  }
  window.addEventListener('finlines-first-frame', lockPortrait, {once: true});

  // For the page's tests: money, scene, fish levels and where things show, in CSS pixels. Reads only.
  window.finlines = {
    state() {
      if (!Module.calledRun || !Module._finlines_page_state) return null;
      return JSON.parse(UTF8ToString(Module._finlines_page_state()));
    },
    // The game's fixed 1/60 s steps since it started (a frame that came late ran several) and the
    // milliseconds they took; null before the game runs.
    steps() {
      if (!Module.calledRun || !Module._finlines_page_steps) return null;
      return {count: Module._finlines_page_steps(), ms: Module._finlines_page_stepping_ms()};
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
    // Why the save cannot be kept, once the page has said so; null while all is well.
    saveTrouble() {
      return saveTroubleSeen;
    },
    generation() {
      return generation;
    },
  };
})();
