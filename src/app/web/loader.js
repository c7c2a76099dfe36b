// Starts the game from the page, inlined into finlines.html by the build (scripts/page-files.mjs): checks
// that the browser has what the game needs before downloading anything, fetches exactly this build's .js,
// .wasm and .data (by content hash) while showing how far the download and the start have come, and
// registers the service worker that keeps the page for offline use.
(function () {
  const build = /*finlines-build*/null/*end finlines-build*/;

  // The smallest module with a try/catch and a tag: only a browser with native WebAssembly exceptions,
  // the model the game is compiled to, accepts it.
  const exceptionsProbe = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 4, 1, 0x60, 0, 0, 3, 2, 1, 0,
    0x0d, 3, 1, 0, 0, 0x0a, 9, 1, 7, 0, 6, 0x40, 7, 0, 0x0b, 0x0b]);

  // What the game needs and this browser lacks, in words a player can act on.
  function missing() {
    const lacks = [];
    if (!document.createElement('canvas').getContext('webgl2')) lacks.push('WebGL 2');
    if (typeof WebAssembly !== 'object') lacks.push('WebAssembly');
    else if (!WebAssembly.validate(exceptionsProbe)) lacks.push('WebAssembly exceptions');
    return lacks;
  }

  function unsupported(lacks) {
    const what = lacks.join(' and ');
    const advice = lacks.length === 1 && lacks[0] === 'WebGL 2'
      ? 'Try a recent Chrome, Firefox or Safari, or turn on hardware acceleration.'
      : 'Try a recent Chrome, Firefox or Safari (iOS 15.2 or later).';
    finlinesMessage(`Finlines needs ${what}, which this browser does not offer. ${advice}`);
    console.warn('finlines: not started: no ' + lacks.join(', no '));
  }

  // Download progress, in bytes of each file as the page receives them, shown until the first frame.
  const progress = {phase: 'download', received: {}, total: {}};
  const bar = document.getElementById('loading-bar');
  const label = document.getElementById('loading-text');
  function show() {
    if (progress.phase === 'started') return;
    let received = 0;
    let total = 0;
    for (const name of Object.keys(progress.total)) {
      received += Math.min(progress.received[name] || 0, progress.total[name]);
      total += progress.total[name];
    }
    const share = total ? received / total : 0;
    if (bar) bar.style.width = Math.round(share * 100) + '%';
    // Once everything is here the game compiles and reads its data: the last seconds on a slow phone.
    if (label) label.textContent = share >= 1 ? 'Starting...' : `Downloading... ${Math.floor(share * 100)}%`;
  }

  const address = (name) => name + '?v=' + build.files[name].hash;

  // A page whose files the server no longer has (a new build was deployed meanwhile) loads the new page,
  // once; anything else is said on the page.
  function downloadFailed(name, why) {
    const key = 'finlines-reloaded-for';
    if (why === 404 && sessionStorage.getItem(key) !== build.build) {
      sessionStorage.setItem(key, build.build);
      location.reload();
      return;
    }
    finlinesMessage('Finlines could not download ' + name + ' (' + why + '). Check the connection and reload the page.');
    Module.onAbort = () => {};
  }

  // The .wasm through a stream that counts what arrives, compiled while it downloads.
  function instantiate(imports, receive) {
    const name = 'finlines.wasm';
    fetch(address(name), {credentials: 'same-origin'})
      .then((response) => {
        if (!response.ok) throw response.status;
        const reader = response.body.getReader();
        const counted = new ReadableStream({
          async pull(controller) {
            const {done, value} = await reader.read();
            if (done) {
              controller.close();
              return;
            }
            progress.received[name] = (progress.received[name] || 0) + value.length;
            show();
            controller.enqueue(value);
          },
        });
        return WebAssembly.instantiateStreaming(new Response(counted, {headers: {'content-type': 'application/wasm'}}), imports);
      })
      .then((result) => receive(result.instance, result.module))
      .catch((why) => downloadFailed(name, why));
    return {};
  }

  function start() {
    for (const name of ['finlines.wasm', 'finlines.data']) progress.total[name] = build.files[name].size;
    show();
    Module.locateFile = (path) => (build.files[path] ? address(path) : path);
    Module.instantiateWasm = instantiate;
    // emscripten reports the .data download as "Downloading data... (loaded/total)", then "Running...".
    Module.setStatus = (text) => {
      const counts = /\((\d+)\/(\d+)\)/.exec(text || '');
      const data = build.files['finlines.data'].size;
      if (counts) progress.received['finlines.data'] = Number(counts[1]) * data / Number(counts[2]);
      if (/^Running/.test(text || '')) progress.received['finlines.data'] = data;
      show();
    };
    window.addEventListener('finlines-first-frame', () => {
      progress.phase = 'started';
      const loading = document.getElementById('loading');
      if (loading) loading.hidden = true;
    }, {once: true});
    const script = document.createElement('script');
    script.src = address('finlines.js');
    script.onerror = () => downloadFailed('finlines.js', 'no answer');
    document.body.appendChild(script);
    registerWorker();
  }

  // The service worker keeps this build for offline use. It registers once the game draws, when the
  // page's own downloads are done, so the copy it makes never competes with the first visit.
  function registerWorker() {
    if (!('serviceWorker' in navigator)) return;
    window.addEventListener('finlines-first-frame', () => {
      navigator.serviceWorker.register('finlines-sw.js').catch((error) =>
        console.warn('finlines: no offline copy: the service worker did not register: ' + error));
    }, {once: true});
  }

  window.finlinesLoading = () => ({phase: progress.phase, build: build && build.build});
  if (!build) {
    finlinesMessage('This page was not finished by the build (scripts/page-files.mjs): it names no files to load.');
    return;
  }
  const lacks = missing();
  if (lacks.length) unsupported(lacks);
  else start();
})();
