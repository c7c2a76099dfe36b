// A small in-memory file system with the calls of emscripten's FS that the page's save code makes, so node
// runs that code as the page does, over folders the tests lay out and compare.
const DIR = 0o040000;
const FILE = 0o100000;

function failure(code, path) {
  const error = new Error(`${code}: ${path}`);
  error.code = code;
  return error;
}

export class MemoryFs {
  constructor() {
    this.nodes = new Map([['/', {dir: true}]]);
  }

  static parentOf(path) {
    const at = path.lastIndexOf('/');
    return at <= 0 ? '/' : path.slice(0, at);
  }

  node(path) {
    const found = this.nodes.get(path);
    if (!found) throw failure('ENOENT', path);
    return found;
  }

  stat(path) {
    const found = this.node(path);
    return {mode: found.dir ? DIR | 0o777 : FILE | 0o666, size: found.dir ? 4096 : found.bytes.length, mtime: new Date(0)};
  }

  isFile(mode) {
    return (mode & 0o170000) === FILE;
  }

  isDir(mode) {
    return (mode & 0o170000) === DIR;
  }

  readdir(path) {
    if (!this.node(path).dir) throw failure('ENOTDIR', path);
    const prefix = path === '/' ? '/' : path + '/';
    const names = [...this.nodes.keys()].filter((p) => p !== path && p.startsWith(prefix) && !p.slice(prefix.length).includes('/'));
    return ['.', '..', ...names.map((p) => p.slice(prefix.length)).sort()];
  }

  readFile(path) {
    const found = this.node(path);
    if (found.dir) throw failure('EISDIR', path);
    return new Uint8Array(found.bytes);
  }

  writeFile(path, data) {
    const parent = this.nodes.get(MemoryFs.parentOf(path));
    if (!parent || !parent.dir) throw failure('ENOENT', path);
    if (this.nodes.get(path)?.dir) throw failure('EISDIR', path);
    this.nodes.set(path, {bytes: typeof data === 'string' ? new TextEncoder().encode(data) : new Uint8Array(data)});
  }

  mkdir(path) {
    if (this.nodes.has(path)) throw failure('EEXIST', path);
    if (!this.nodes.get(MemoryFs.parentOf(path))?.dir) throw failure('ENOENT', path);
    this.nodes.set(path, {dir: true});
  }

  mkdirTree(path) {
    let at = '';
    for (const part of path.split('/').filter(Boolean)) {
      at += '/' + part;
      const found = this.nodes.get(at);
      if (!found) this.mkdir(at);
      else if (!found.dir) throw failure('ENOTDIR', at);
    }
  }

  unlink(path) {
    if (this.node(path).dir) throw failure('EISDIR', path);
    this.nodes.delete(path);
  }

  rmdir(path) {
    if (!this.node(path).dir) throw failure('ENOTDIR', path);
    if (this.readdir(path).length > 2) throw failure('ENOTEMPTY', path);
    this.nodes.delete(path);
  }

  rename(from, to) {
    this.node(from);
    if (this.nodes.has(to)) throw failure('EEXIST', to);
    if (!this.nodes.get(MemoryFs.parentOf(to))?.dir) throw failure('ENOENT', to);
    for (const [path, found] of [...this.nodes]) {
      if (path === from || path.startsWith(from + '/')) {
        this.nodes.delete(path);
        this.nodes.set(to + path.slice(from.length), found);
      }
    }
  }

  // Every file and folder, path -> bytes (null for a folder), for comparing whole trees.
  snapshot() {
    const all = new Map();
    for (const [path, found] of this.nodes) all.set(path, found.dir ? null : Buffer.from(found.bytes).toString('base64'));
    return all;
  }
}
