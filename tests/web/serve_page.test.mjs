// scripts/serve-page.mjs over a small stand-in page: what it answers to which request, the precompressed
// copies and validators, and that cut downloads and a process out of file descriptors leave it serving.
import {after, before, describe, mock, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {fileURLToPath} from 'node:url';
import {servePage} from '../../scripts/serve-page.mjs';

const script = fileURLToPath(new URL('../../scripts/serve-page.mjs', import.meta.url));
const hashOf = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 16);

// A page folder: finlines.html, a 4 MB .wasm (random, so no download of it fits in a socket's buffers),
// their .br and .gz copies, and files the server must never hand out.
function makePage() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'finlines-serve-'));
  const files = {
    'finlines.html': Buffer.from('<!doctype html><title>Finlines</title>\n'.repeat(50)),
    'finlines.wasm': crypto.randomBytes(4 << 20),
    'finlines.js': Buffer.from('console.log("finlines");\n'),
  };
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  for (const name of ['finlines.html', 'finlines.wasm']) {
    fs.writeFileSync(path.join(dir, name + '.gz'), zlib.gzipSync(files[name]));
    fs.writeFileSync(path.join(dir, name + '.br'), zlib.brotliCompressSync(files[name]));
  }
  fs.writeFileSync(path.join(dir, 'secret.txt'), 'not for the page\n');
  fs.writeFileSync(path.join(dir, 'finlines.html.orig'), 'an editor backup\n');
  return {dir, files};
}

function request(url, {method = 'GET', headers = {}} = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, {method, headers}, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks)}));
      response.on('error', reject);
    });
    req.on('error', reject);
    req.end();
  });
}

function decode(response) {
  const encoding = response.headers['content-encoding'];
  if (encoding === 'br') return zlib.brotliDecompressSync(response.body);
  if (encoding === 'gzip') return zlib.gunzipSync(response.body);
  return response.body;
}

const openDescriptors = () => fs.readdirSync('/proc/self/fd').length;

// Polls `check` (an observed state, never a time) until it holds or the generous bound runs out.
async function eventually(check, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Asks for `name` on a raw socket, reads the first chunk of the answer and cuts the connection.
function cutDownload(port, name) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.write(`GET /${name} HTTP/1.1\r\nHost: page\r\n\r\n`));
    socket.once('data', () => {
      socket.destroy();
      resolve();
    });
    socket.on('error', reject);
  });
}

describe('the page server', () => {
  let page;
  let served;
  let base;
  before(async () => {
    page = makePage();
    served = await servePage(page.dir);
    base = served.url.replace(/finlines\.html$/, '');
  });
  after(async () => {
    await served?.close();
    fs.rmSync(page.dir, {recursive: true, force: true});
  });

  test('answers only GET and HEAD', async () => {
    for (const method of ['PUT', 'DELETE', 'POST', 'PATCH', 'OPTIONS']) {
      const response = await request(base + 'finlines.html', {method});
      assert.equal(response.status, 405, method);
      assert.equal(response.headers.allow, 'GET, HEAD', method);
    }
    assert.deepEqual(fs.readdirSync(page.dir).sort(), [
      'finlines.html', 'finlines.html.br', 'finlines.html.gz', 'finlines.html.orig', 'finlines.js',
      'finlines.wasm', 'finlines.wasm.br', 'finlines.wasm.gz', 'secret.txt'], 'nothing was written or removed');
    const head = await request(base + 'finlines.wasm', {method: 'HEAD'});
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
    assert.equal(Number(head.headers['content-length']), page.files['finlines.wasm'].length);
  });

  test('serves the page\'s own files by bare name and nothing else', async () => {
    const cases = [
      {url: '', status: 200, is: 'finlines.html'},
      {url: 'finlines.js', status: 200, is: 'finlines.js'},
      {url: 'secret.txt', status: 404},
      {url: 'finlines.html.orig', status: 404},
      {url: 'finlines.wasm.br', status: 404},
      {url: '..%2Fsecret.txt', status: 404},
      {url: '%2e%2e/%2e%2e/etc/passwd', status: 404},
      {url: 'finlines.missing.js', status: 404},
      {url: '%E0%A4%A', status: 404},
    ];
    for (const c of cases) {
      const response = await request(base + c.url);
      assert.equal(response.status, c.status, c.url);
      if (c.is) assert.deepEqual(decode(response), page.files[c.is], c.url);
    }
  });

  test('sends the precompressed copy the browser takes, with validators that answer 304', async () => {
    const wasm = page.files['finlines.wasm'];
    const cases = [
      {accept: 'gzip, deflate, br', encoding: 'br'},
      {accept: 'gzip', encoding: 'gzip'},
      {accept: 'br;q=0, gzip;q=1', encoding: 'gzip'},
      {accept: '', encoding: undefined},
      {accept: 'identity', encoding: undefined},
    ];
    for (const c of cases) {
      const response = await request(base + 'finlines.wasm', {headers: {'accept-encoding': c.accept}});
      assert.equal(response.status, 200, c.accept);
      assert.equal(response.headers['content-encoding'], c.encoding, c.accept);
      assert.equal(response.headers.vary, 'Accept-Encoding');
      assert.ok(decode(response).equals(wasm), `the bytes of finlines.wasm for "${c.accept}"`);
      const etag = response.headers.etag;
      const again = await request(base + 'finlines.wasm', {headers: {'accept-encoding': c.accept, 'if-none-match': etag}});
      assert.equal(again.status, 304, `If-None-Match for "${c.accept}"`);
      assert.equal(again.body.length, 0);
      const since = await request(base + 'finlines.wasm', {headers: {'accept-encoding': c.accept,
                                                                     'if-modified-since': response.headers['last-modified']}});
      assert.equal(since.status, 304, `If-Modified-Since for "${c.accept}"`);
    }
    const other = await request(base + 'finlines.wasm', {headers: {'if-none-match': '"0000000000000000"'}});
    assert.equal(other.status, 200, 'another build\'s tag gets the file');
  });

  test('a changed file gets a new tag, and a compressed copy older than it is never sent', async () => {
    const before = await request(base + 'finlines.html', {headers: {'accept-encoding': 'br'}});
    const changed = Buffer.from('<!doctype html><title>Finlines, the next build</title>\n');
    const file = path.join(page.dir, 'finlines.html');
    fs.writeFileSync(file, changed);
    const later = new Date(Date.now() + 5000);
    fs.utimesSync(file, later, later);
    const after = await request(base + 'finlines.html', {headers: {'accept-encoding': 'br', 'if-none-match': before.headers.etag}});
    assert.equal(after.status, 200);
    assert.equal(after.headers['content-encoding'], undefined, 'the stale .br is not sent for the new page');
    assert.deepEqual(after.body, changed);
    assert.notEqual(after.headers.etag, before.headers.etag);
  });

  test('a page asks for its files by content hash: the right hash is kept for good, another build\'s is refused', async () => {
    const hash = hashOf(page.files['finlines.js']);
    const right = await request(base + `finlines.js?v=${hash}`);
    assert.equal(right.status, 200);
    assert.match(right.headers['cache-control'], /immutable/);
    const plain = await request(base + 'finlines.js');
    assert.equal(plain.headers['cache-control'], 'no-cache');
    const wrong = await request(base + 'finlines.js?v=0123456789abcdef');
    assert.equal(wrong.status, 404);
  });

  test('a file it has no descriptor to open gets a 503 to try again, and the next request is served', async () => {
    const open = mock.method(fs.promises, 'open', async () => {
      throw Object.assign(new Error('EMFILE: too many open files'), {code: 'EMFILE'});
    });
    try {
      const busy = await request(base + 'finlines.wasm');
      assert.equal(busy.status, 503);
      assert.equal(busy.headers['retry-after'], '1');
    } finally {
      open.mock.restore();
    }
    const served = await request(base + 'finlines.wasm');
    assert.equal(served.status, 200);
  });

  test('downloads cut after their first chunk leave no file open', async () => {
    const port = served.server.address().port;
    await request(base + 'finlines.wasm');  // the hash of the file is worked out once, outside the count
    const baseline = openDescriptors();
    for (let i = 0; i < 300; ++i) await cutDownload(port, 'finlines.wasm');
    await eventually(() => openDescriptors() <= baseline + 2, `descriptors back to ${baseline} (now ${openDescriptors()})`);
    const response = await request(base + 'finlines.wasm');
    assert.ok(response.body.equals(page.files['finlines.wasm']));
  });
});

describe('the page server out of file descriptors', () => {
  test('turns downloads away while it has none and serves again once they are back', async () => {
    const page = makePage();
    const child = spawn('bash', ['-c', `ulimit -n 48 && exec "${process.execPath}" "${script}" "${page.dir}" --port 0`],
                        {stdio: ['ignore', 'pipe', 'pipe']});
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    let exited = null;
    child.on('exit', (code, signal) => (exited = {code, signal}));
    const held = [];
    try {
      await eventually(() => /served at http/.test(output) || exited, 'the server to start');
      const port = Number(/127\.0\.0\.1:(\d+)\//.exec(output)[1]);
      // Downloads that are never read hold their file and socket open until the limit is reached. Whether
      // the last descriptor goes to a socket the system cannot accept (the connection is closed unanswered)
      // or to a file the server cannot open (a 503) depends on how many the process started with.
      const statuses = [];
      let unanswered = 0;
      for (let i = 0; i < 60; ++i) {
        held.push(await new Promise((resolve) => {
          const socket = net.connect(port, '127.0.0.1', () => socket.write('GET /finlines.wasm HTTP/1.1\r\nHost: page\r\n\r\n'));
          let answered = false;
          socket.once('data', (chunk) => {
            answered = true;
            statuses.push(Number(/^HTTP\/1\.1 (\d+)/.exec(chunk.toString('latin1'))?.[1]));
            socket.pause();
            resolve(socket);
          });
          const refused = () => {
            if (!answered) unanswered += 1;
            resolve(socket);
          };
          socket.once('error', refused);
          socket.once('close', refused);
        }));
      }
      assert.equal(exited, null, 'the server is still running:\n' + output);
      assert.ok(statuses.every((status) => status === 200 || status === 503), `answers: ${statuses.join(' ')}`);
      assert.ok(statuses.includes(503) || unanswered > 0,
                `the limit was reached (${statuses.join(' ')}, ${unanswered} unanswered):\n${output}`);
      for (const socket of held) socket.destroy();
      held.length = 0;
      let last = null;
      await eventually(async () => {
        last = await request(`http://127.0.0.1:${port}/finlines.html`).catch((error) => ({status: error.code}));
        return last.status === 200;
      }, 'the server to serve again');
      assert.equal(exited, null, 'the server is still running:\n' + output);
    } finally {
      for (const socket of held) socket.destroy();
      child.kill();
      fs.rmSync(page.dir, {recursive: true, force: true});
    }
  });
});
