// scripts/deb-src-entries: the deb-src entries the web build's dependencies are fetched through mirror the
// machine's own deb entries, in both of apt's formats, and a sources file it cannot read is named.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const script = fileURLToPath(new URL('../../scripts/deb-src-entries', import.meta.url));

// Writes `files` (path under the apt folder -> text) and runs the script; answers its outputs.
function derive(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'finlines-apt-'));
  try {
    const apt = path.join(dir, 'apt');
    const out = path.join(dir, 'out');
    fs.mkdirSync(path.join(apt, 'sources.list.d'), {recursive: true});
    fs.mkdirSync(out);
    for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(apt, name), text);
    const run = spawnSync(script, [apt, out], {encoding: 'utf8'});
    const written = {};
    for (const name of fs.readdirSync(out)) written[name] = fs.readFileSync(path.join(out, name), 'utf8');
    return {status: run.status, stderr: run.stderr.replaceAll(apt, 'APT'), written};
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

const cases = [
  {
    name: 'a deb822 file: every field but Types kept, comments and disabled stanzas left out',
    files: {'sources.list.d/debian.sources': [
      'Types: deb', '# a snapshot of the mirror', 'URIs: http://mirror.example/debian', 'Suites: bookworm bookworm-updates',
      'Components: main contrib', 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg', '',
      'Types: deb', 'URIs: http://off.example/debian', 'Suites: bookworm', 'Enabled: no', '',
      'Types: deb deb-src', 'URIs: http://both.example/debian', 'Suites: bookworm', 'Components: main', ''].join('\n')},
    status: 0,
    written: {'finlines-deb-src.sources': ['Types: deb-src', 'URIs: http://mirror.example/debian',
      'Suites: bookworm bookworm-updates', 'Components: main contrib',
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg', ''].join('\n')},
  },
  {
    name: 'an inline key in a deb822 file keeps its continuation lines',
    files: {'sources.list.d/a.sources': 'Types: deb\nURIs: http://k.example/d\nSuites: s\nComponents: main\n' +
            'Signed-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n abc\n'},
    status: 0,
    written: {'finlines-deb-src.sources': 'Types: deb-src\nURIs: http://k.example/d\nSuites: s\nComponents: main\n' +
              'Signed-By: \n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n abc\n'},
  },
  {
    name: 'one-line files keep their options, URI, suite and components; other endings are not sources',
    files: {
      'sources.list': '# the main mirror\ndeb [signed-by=/k.gpg arch=amd64] http://m.example/debian bookworm main non-free\n' +
                      'deb-src http://m.example/debian bookworm main\n',
      'sources.list.d/security.list': 'deb http://s.example/debian-security bookworm-security main # trailing\n',
      'sources.list.d/old.list.disabled': 'deb http://never.example/debian bookworm main\n',
      'sources.list.d/finlines-deb-src.list': 'deb http://ours.example/debian bookworm main\n',
    },
    status: 0,
    written: {'finlines-deb-src.list': 'deb-src [signed-by=/k.gpg arch=amd64] http://m.example/debian bookworm main non-free\n' +
              'deb-src http://s.example/debian-security bookworm-security main\n'},
  },
  {
    name: 'both formats on one machine give both files',
    files: {'sources.list': 'deb http://a.example/d s main\n', 'sources.list.d/b.sources': 'Types: deb\nURIs: http://b.example/d\nSuites: s\n'},
    status: 0,
    written: {'finlines-deb-src.list': 'deb-src http://a.example/d s main\n',
              'finlines-deb-src.sources': 'Types: deb-src\nURIs: http://b.example/d\nSuites: s\n'},
  },
  {name: 'no deb entry at all', files: {'sources.list': '# nothing\n'}, status: 3, error: /no deb entry/},
  {name: 'a one-line entry of an unknown kind', files: {'sources.list': 'deb http://a.example/d s main\nrpm http://x y\n'},
   status: 1, error: /APT\/sources.list:2: expected 'deb' or 'deb-src'/},
  {name: 'options never closed', files: {'sources.list.d/x.list': 'deb [arch=amd64 http://a.example/d s main\n'},
   status: 1, error: /x.list:1: '\[' of the options is never closed/},
  {name: 'a deb822 line that is not a field', files: {'sources.list.d/y.sources': 'Types: deb\nURIs http://a\n'},
   status: 1, error: /y.sources:2: expected 'Field: value'/},
  {name: 'a deb stanza without suites', files: {'sources.list.d/z.sources': 'Types: deb\nURIs: http://a\n'},
   status: 1, error: /z.sources:1: a deb stanza without Suites/},
];

for (const c of cases) {
  test(`deb-src entries: ${c.name}`, () => {
    const result = derive(c.files);
    assert.equal(result.status, c.status, result.stderr);
    if (c.error) {
      assert.match(result.stderr, c.error);
      assert.deepEqual(result.written, {}, 'nothing is written when a source cannot be read');
    } else {
      assert.deepEqual(result.written, c.written);
    }
  });
}
