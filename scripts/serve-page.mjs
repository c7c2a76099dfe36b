// Serves the web build's page (finlines.html, .js, .wasm, .data) from one folder, and nothing else.
// As a program: node scripts/serve-page.mjs DIR [--port N] [--host ADDRESS]; prints the address.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
};

function respond(dir, request, response) {
  let name;
  try {
    name = decodeURIComponent(new URL(request.url, 'http://page').pathname).replace(/^\/+/, '') || 'finlines.html';
  } catch {
    name = '';
  }
  if (name === 'favicon.ico') {
    response.writeHead(204);
    response.end();
    return;
  }
  // Only the page's own files by their bare names: no folders, no other files of the build tree.
  const type = types[path.extname(name)];
  const file = path.join(dir, name);
  if (!type || name.includes('/') || name.includes('\\') || !name.startsWith('finlines.') || !fs.existsSync(file)) {
    response.writeHead(404, {'content-type': 'text/plain'});
    response.end('not found\n');
    return;
  }
  response.writeHead(200, {'content-type': type, 'cache-control': 'no-cache'});
  fs.createReadStream(file).pipe(response);
}

// Listens on host:port (port 0: a free one); answers the page's address and a close function.
export async function servePage(dir, {port = 0, host = '127.0.0.1'} = {}) {
  const server = http.createServer((request, response) => respond(dir, request, response));
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const shown = host === '0.0.0.0' || host === '::' ? '127.0.0.1' : host;
  return {
    server,
    url: `http://${shown}:${server.address().port}/finlines.html`,
    close: () => new Promise((resolve) => server.close(resolve)),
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
