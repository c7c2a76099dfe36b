// The web page's files as one versioned set: their content hashes, and the build's last step, which stamps
// those hashes into the page (so it asks for exactly its own .js, .wasm and .data), writes the service
// worker that keeps them for offline use, the manifest and its icons, and precompresses everything.
// As a program: node scripts/page-files.mjs PAGE_DIR ICON_DIR SOURCE_DIR
//   PAGE_DIR: the linked page (finlines.html, .js, .wasm, .data); ICON_DIR: the generated icons
//   (assets/icons); SOURCE_DIR: src/app/web, for the loader and the service worker.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {fileURLToPath} from 'node:url';

// The page's largest file (the .wasm) is a few MB; nothing the page serves comes near this.
export const maxPageFileBytes = 64 << 20;

// The one reader of the page's files: regular files only, refused above the bound before reading.
export function readPageFile(file, limit = maxPageFileBytes) {
  let handle;
  try {
    handle = fs.openSync(file, fs.constants.O_RDONLY | (fs.constants.O_NONBLOCK ?? 0));
  } catch (error) {
    throw new Error(`${file}: cannot be opened (${error.code || error.message})`);
  }
  try {
    const stat = fs.fstatSync(handle);
    if (!stat.isFile()) throw new Error(`${file}: not a regular file`);
    if (stat.size > limit) throw new Error(`${file}: ${stat.size} bytes, more than the ${limit} a page file may hold`);
    const bytes = Buffer.alloc(stat.size);
    let done = 0;
    while (done < bytes.length) {
      const n = fs.readSync(handle, bytes, done, bytes.length - done, done);
      if (n === 0) throw new Error(`${file}: shrank while read`);
      done += n;
    }
    return bytes;
  } finally {
    fs.closeSync(handle);
  }
}

export const hashOf = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 16);

// Content hashes by file, remembered while the file's size and change time stay the same.
const known = new Map();
export async function contentHash(file, stat) {
  const key = `${stat.size}:${stat.mtimeMs}:${stat.ino}`;
  const cached = known.get(file);
  if (cached?.key === key) return cached.hash;
  const hash = await new Promise((resolve, reject) => {
    const digest = crypto.createHash('sha256');
    const stream = fs.createReadStream(file, {end: Math.min(stat.size, maxPageFileBytes) - 1});
    stream.on('error', reject);
    stream.on('data', (chunk) => digest.update(chunk));
    stream.on('end', () => resolve(digest.digest('hex').slice(0, 16)));
  });
  known.set(file, {key, hash});
  return hash;
}

// Sizes browsers ask for: 192 and 512 for the home screen and splash (Android), 180 for iOS's home screen.
export const iconSizes = [180, 192, 512];
const iconName = (size) => `finlines-icon-${size}.png`;

// The files a build consists of, in the order the page needs them.
const loadedFiles = ['finlines.js', 'finlines.wasm', 'finlines.data'];
const compressed = ['finlines.html', 'finlines.js', 'finlines.wasm', 'finlines.data', 'finlines.webmanifest', 'finlines-sw.js'];

function manifest() {
  return {
    name: 'Finlines',
    short_name: 'Finlines',
    description: 'Draw routes for your fish, earn coins and merge them into bigger fish.',
    start_url: 'finlines.html',
    scope: './',
    display: 'standalone',
    orientation: 'portrait',
    background_color: '#1a73bf',
    theme_color: '#1a73bf',
    // The art keeps to the middle 80%, so the same pictures serve launchers that mask them.
    icons: ['any', 'maskable'].flatMap((purpose) => iconSizes.filter((size) => size !== 180).map((size) => ({
      src: iconName(size), sizes: `${size}x${size}`, type: 'image/png', purpose}))),
  };
}

function writeIfChanged(file, bytes) {
  if (fs.existsSync(file) && readPageFile(file).equals(bytes)) return;
  fs.writeFileSync(file, bytes);
}

// Replaces what lies between `/*name*/` and `/*end name*/` (markers left in place, so a second run over
// the same page gives the same page).
function stamp(text, name, value, file) {
  const pattern = new RegExp(`/\\*${name}\\*/[^]*?/\\*end ${name}\\*/`);
  if (!pattern.test(text)) throw new Error(`${file}: no /*${name}*/ ... /*end ${name}*/ marker to stamp`);
  return text.replace(pattern, () => `/*${name}*/${value}/*end ${name}*/`);
}

export function finishPage(pageDir, iconDir, sourceDir) {
  const at = (name) => path.join(pageDir, name);
  for (const size of iconSizes) writeIfChanged(at(iconName(size)), readPageFile(path.join(iconDir, `icon-${size}.png`)));
  writeIfChanged(at('finlines.webmanifest'), Buffer.from(JSON.stringify(manifest(), null, 1) + '\n'));

  const files = {};
  for (const name of [...loadedFiles, 'finlines.webmanifest', ...iconSizes.map(iconName)]) {
    const bytes = readPageFile(at(name));
    files[name] = {hash: hashOf(bytes), size: bytes.length};
  }
  // The loader goes into the page itself, so it runs from the page's first bytes.
  let html = readPageFile(at('finlines.html')).toString('utf8');
  const loaderSource = path.join(sourceDir, 'loader.js');
  html = stamp(html, 'finlines-loader', readPageFile(loaderSource).toString('utf8'), at('finlines.html'));
  // The build is named by everything it consists of: its files and the page without its own name.
  const build = hashOf(Buffer.from(JSON.stringify(files) + stamp(html, 'finlines-build', 'null', loaderSource)));
  const version = {build, files};
  html = stamp(html, 'finlines-build', JSON.stringify(version), loaderSource);
  writeIfChanged(at('finlines.html'), Buffer.from(html));

  const workerSource = path.join(sourceDir, 'service_worker.js');
  const worker = stamp(readPageFile(workerSource).toString('utf8'), 'finlines-build', JSON.stringify(version), workerSource);
  writeIfChanged(at('finlines-sw.js'), Buffer.from(worker));

  for (const name of compressed) compress(at(name));
  return version;
}

// .gz and .br copies beside the file, made only when the file is newer than them (a relink or a restamp).
function compress(file) {
  const stat = fs.statSync(file);
  const bytes = readPageFile(file);
  const copies = [
    {suffix: '.gz', make: () => zlib.gzipSync(bytes, {level: 9})},
    {suffix: '.br', make: () => zlib.brotliCompressSync(bytes, {params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length}})},
  ];
  for (const copy of copies) {
    const target = file + copy.suffix;
    const existing = fs.existsSync(target) ? fs.statSync(target) : null;
    if (existing && existing.mtimeMs >= stat.mtimeMs) continue;
    fs.writeFileSync(target, copy.make());
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [pageDir, iconDir, sourceDir] = process.argv.slice(2);
  if (!pageDir || !iconDir || !sourceDir) {
    console.error('usage: node scripts/page-files.mjs PAGE_DIR ICON_DIR SOURCE_DIR');
    process.exit(2);
  }
  try {
    const version = finishPage(pageDir, iconDir, sourceDir);
    console.log(`page build ${version.build}`);
  } catch (error) {
    console.error(`page-files: ${error.message}`);
    process.exit(1);
  }
}
