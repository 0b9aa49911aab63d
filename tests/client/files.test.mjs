import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const CLIENT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../client');

test('every module the page loads is among the files compiled into the server', () => {
  const listed = new Set(fs.readFileSync(path.join(CLIENT, 'files.txt'), 'utf8').split('\n').filter(Boolean));
  const loaded = new Set(['js/main.js']);
  for (const file of fs.readdirSync(path.join(CLIENT, 'js'))) {
    const source = fs.readFileSync(path.join(CLIENT, 'js', file), 'utf8');
    for (const [, name] of source.matchAll(/(?:from |new URL\()'\.\/([\w-]+\.js)'/g)) loaded.add(`js/${name}`);
  }
  for (const file of loaded) assert.ok(listed.has(file), `${file} is loaded but not in client/files.txt`);
});
