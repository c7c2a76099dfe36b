// Serves the web build's page (finlines.html, .js, .wasm, .data, the service worker, the manifest and its
// icons) from one folder, and nothing else: GET and HEAD only, the build's precompressed .br / .gz copies
// where the browser takes them, with validators (ETag, Last-Modified) so a revisit costs a 304.
// As a program: node scripts/serve-page.mjs DIR [--port N] [--host ADDRESS]; prints the address.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import {pipeline} from 'node:stream';
import {fileURLToPath} from 'node:url';
import {contentHash} from './page-files.mjs';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// Best first; each is a file the build wrote beside the original (finlines.wasm.br, finlines.wasm.gz).
const encodings = [{name: 'br', suffix: '.br'}, {name: 'gzip', suffix: '.gz'}];

function plain(response, status, text, headers = {}) {
  response.writeHead(status, {'content-type': 'text/plain; charset=utf-8', 'content-length': Buffer.byteLength(text), ...headers});
  response.end(text);
}

// The page's own files by their bare names: no folders, no other files of the build tree.
function pageFileName(url) {
  let parsed;
  try {
    parsed = new URL(url, 'http://page');
    const name = decodeURIComponent(parsed.pathname).replace(/^\/+/, '') || 'finlines.html';
    if (name.includes('/') || name.includes('\\') || !/^finlines[-.]/.test(name) || !types[path.extname(name)]) return null;
    return {name, version: parsed.searchParams.get('v')};
  } catch {
    return null;
  }
}

function accepts(request, encoding) {
  const header = String(request.headers['accept-encoding'] || '');
  return header.split(',').some((part) => {
    const [token, ...params] = part.trim().split(';');
    const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
    return token.trim().toLowerCase() === encoding && !(q && Number(q.slice(2)) === 0);
  });
}

function statOrNull(file) {
  try {
    const stat = fs.statSync(file);
    return stat.isFile() ? stat : null;
  } catch {
    return null;
  }
}

// The copy to send: a precompressed one the browser accepts and that is not older than the original.
function chooseRepresentation(request, file, stat) {
  for (const encoding of encodings) {
    const compressed = statOrNull(file + encoding.suffix);
    if (compressed && compressed.mtimeMs >= stat.mtimeMs && accepts(request, encoding.name))
      return {file: file + encoding.suffix, size: compressed.size, encoding: encoding.name};
  }
  return {file, size: stat.size, encoding: null};
}

function notModified(request, etag, stat) {
  const match = request.headers['if-none-match'];
  if (match !== undefined) return match.split(',').some((tag) => tag.trim() === etag || tag.trim() === '*');
  const since = Date.parse(request.headers['if-modified-since'] || '');
  return !Number.isNaN(since) && Math.floor(stat.mtimeMs / 1000) * 1000 <= since;
}

async function respond(dir, request, response) {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    plain(response, 405, 'only GET and HEAD\n', {allow: 'GET, HEAD'});
    return;
  }
  const wanted = pageFileName(request.url);
  if (request.url === '/favicon.ico') {
    response.writeHead(204);
    response.end();
    return;
  }
  const file = wanted && path.join(dir, wanted.name);
  const stat = file && statOrNull(file);
  if (!stat) {
    plain(response, 404, 'not found\n');
    return;
  }
  const hash = await contentHash(file, stat);
  // A page asks for its files by content hash; another build's file under that name would not fit it.
  if (wanted.version !== null && wanted.version !== hash) {
    plain(response, 404, 'not this build\n');
    return;
  }
  const chosen = chooseRepresentation(request, file, stat);
  const etag = `"${hash}${chosen.encoding ? '-' + chosen.encoding : ''}"`;
  const headers = {
    'content-type': types[path.extname(wanted.name)],
    etag,
    'last-modified': new Date(stat.mtimeMs).toUTCString(),
    vary: 'Accept-Encoding',
    // A hashed address never changes its bytes; everything else is revalidated on each use.
    'cache-control': wanted.version !== null ? 'public, max-age=31536000, immutable' : 'no-cache',
  };
  if (notModified(request, etag, stat)) {
    response.writeHead(304, headers);
    response.end();
    return;
  }
  if (chosen.encoding) headers['content-encoding'] = chosen.encoding;
  headers['content-length'] = chosen.size;
  if (request.method === 'HEAD') {
    response.writeHead(200, headers);
    response.end();
    return;
  }
  await send(response, chosen.file, headers);
}

// Opens first, so a failure to open (too many open files, a file replaced by a new build) gets an answer
// rather than a broken stream; the pipeline closes the file when the download ends or is cut.
async function send(response, file, headers) {
  let handle;
  try {
    handle = await fs.promises.open(file, 'r');
  } catch (error) {
    if (error.code === 'EMFILE' || error.code === 'ENFILE') plain(response, 503, 'busy, try again\n', {'retry-after': '1'});
    else plain(response, 404, 'not found\n');
    return;
  }
  response.writeHead(200, headers);
  pipeline(handle.createReadStream(), response, () => {});
}

// Listens on host:port (port 0: a free one); answers the page's address and a close function.
export async function servePage(dir, {port = 0, host = '127.0.0.1'} = {}) {
  const server = http.createServer((request, response) => {
    respond(dir, request, response).catch((error) => {
      if (response.headersSent) response.destroy();
      else if (error.code === 'EMFILE' || error.code === 'ENFILE') plain(response, 503, 'busy, try again\n', {'retry-after': '1'});
      else plain(response, 500, `error: ${error.message}\n`);
    });
  });
  // A connection that breaks the protocol, or one the system could not give a descriptor, ends alone.
  server.on('clientError', (error, socket) => socket.destroy());
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  server.on('error', (error) => console.error(`serve-page: ${error.message}`));
  const shown = host === '0.0.0.0' || host === '::' ? '127.0.0.1' : host;
  return {
    server,
    url: `http://${shown}:${server.address().port}/finlines.html`,
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections?.();
    }),
  };
}

async function main(args) {
  const usage = 'usage: node scripts/serve-page.mjs DIR [--port N] [--host ADDRESS]';
  let dir = null;
  let port = 8080;
  let host = '127.0.0.1';
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--port' && i + 1 < args.length) port = Number(args[++i]);
    else if (args[i] === '--host' && i + 1 < args.length) host = args[++i];
    else if (!args[i].startsWith('--') && dir === null) dir = args[i];
    else throw new Error(`unknown argument ${args[i]}; ${usage}`);
  }
  if (!dir || !fs.existsSync(path.join(dir, 'finlines.html'))) throw new Error(`no finlines.html in ${dir}; ${usage}`);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`--port ${port}: not a port number`);
  const served = await servePage(dir, {port, host});
  console.log(`Finlines is served at ${served.url}`);
  if (host !== '127.0.0.1') console.log(`(listening on ${host}: open http://<this machine's address>:${served.server.address().port}/finlines.html on the phone)`);
  console.log('Press Ctrl+C to stop.');
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).catch((error) => {
    console.error(`serve-page: ${error.message}`);
    process.exit(2);
  });
}
