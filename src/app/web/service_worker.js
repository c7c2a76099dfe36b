// The page's service worker: keeps one whole build of the page (its html, .js, .wasm, .data, manifest and
// icons) in a cache named after the build, so the game opens offline after one visit. The build stamps
// its file list in below (scripts/page-files.mjs), so a new build is a new worker: it caches the new
// files, takes over, and removes the old build's cache. The page asks for its .js, .wasm and .data by
// content hash, so whatever answers, a page never gets another build's file.
const version = /*finlines-build*/null/*end finlines-build*/;
const cachePrefix = 'finlines-';
const cacheName = cachePrefix + version.build;
const hashed = (name) => name + '?v=' + version.files[name].hash;
const loaded = ['finlines.js', 'finlines.wasm', 'finlines.data'];
const plain = ['finlines.html', ...Object.keys(version.files).filter((name) => !loaded.includes(name))];
// A page on a train: a network that does not answer within this long loses to the copy at hand.
const networkPatienceMs = 4000;

// A hashed address may come from the HTTP cache (it never changes); the others are asked again.
async function fetchWhole(url) {
  const response = await fetch(url, {cache: url.includes('?v=') ? 'default' : 'no-cache', credentials: 'same-origin'});
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return response;
}

async function install() {
  const cache = await caches.open(cacheName);
  const entries = await Promise.all([...plain, ...loaded.map(hashed)].map(async (url) => [url, await fetchWhole(url)]));
  // The page must be the one this worker was built with, not a newer one deployed meanwhile.
  const page = entries.find(([url]) => url === 'finlines.html')[1];
  if (!(await page.clone().text()).includes(version.build)) throw new Error('finlines.html is of another build');
  await Promise.all(entries.map(([url, response]) => cache.put(url, response)));
}

async function activate() {
  for (const name of await caches.keys()) {
    if (name.startsWith(cachePrefix) && name !== cacheName) await caches.delete(name);
  }
  await self.clients.claim();
}

// The page itself: the network's copy when it answers (a new build shows on the next load), else ours.
async function pageResponse(request) {
  const cached = caches.open(cacheName).then((cache) => cache.match('finlines.html'));
  const network = fetch(request);
  network.catch(() => {});  // answered below when it matters
  const patience = new Promise((resolve) => setTimeout(resolve, networkPatienceMs));
  try {
    const first = await Promise.race([network, patience.then(() => cached)]);
    if (first) return first;
    return await network;
  } catch (error) {
    const copy = await cached;
    if (copy) return copy;
    throw error;
  }
}

// A file by content hash never changes: any cache's copy will do, and what the network sends is kept.
async function hashedResponse(request) {
  const copy = await caches.match(request);
  if (copy) return copy;
  const response = await fetch(request);
  if (response.ok) {
    const cache = await caches.open(cacheName);
    await cache.put(request, response.clone());
  }
  return response;
}

async function plainResponse(request, name) {
  try {
    const response = await fetch(request);
    if (response.ok) return response;
  } catch (error) {}
  const copy = await (await caches.open(cacheName)).match(name);
  return copy || fetch(request);
}

self.addEventListener('install', (event) => {
  self.skipWaiting();
  event.waitUntil(install());
});
self.addEventListener('activate', (event) => event.waitUntil(activate()));
self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  const name = url.pathname.slice(url.pathname.lastIndexOf('/') + 1) || 'finlines.html';
  if (request.mode === 'navigate' || name === 'finlines.html') event.respondWith(pageResponse(request));
  else if (url.searchParams.has('v')) event.respondWith(hashedResponse(request));
  else if (plain.includes(name)) event.respondWith(plainResponse(request, name));
});
