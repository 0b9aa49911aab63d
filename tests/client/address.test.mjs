import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chooseServer, whereUrl, friendLink, usableWorldUrl } from '../../client/js/address.js';

test('the page plays where it was loaded from, path included, unless ?server= names a server', () => {
  const cases = [
    // page, url, needs the player's agreement
    ['http://127.0.0.1:10001/', 'ws://127.0.0.1:10001/', false],
    ['http://example.test/?x=1#top', 'ws://example.test/', false],
    ['http://[::1]:10001/', 'ws://[::1]:10001/', false],
    ['https://example.test:8443/', 'wss://example.test:8443/', false],
    ['https://example.test/w/blue/', 'wss://example.test/w/blue/', false],
    ['https://example.test/w/blue/index.html?world=red', 'wss://example.test/w/blue/', false],
    ['https://[2001:db8::1]:8443/play', 'wss://[2001:db8::1]:8443/', false],
    ['http://127.0.0.1:10001/?server=127.0.0.1:12345', 'ws://127.0.0.1:12345/', false],
    ['https://example.test/?server=example.test:10443', 'wss://example.test:10443/', false],
    ['https://example.test/?server=wss://example.test/w/red/', 'wss://example.test/w/red/', false],
    ['http://127.0.0.1:8080/?server=ws%3A%2F%2F127.0.0.1%3A10011%2F', 'ws://127.0.0.1:10011/', false],
    // Another host is named by whoever sent the link: the player sees it first.
    ['https://example.test:8443/?server=10.0.0.7:10001', 'wss://10.0.0.7:10001/', true],
    ['http://127.0.0.1:10001/?server=[::1]:9000', 'ws://[::1]:9000/', true],
    ['https://example.test/?server=wss://other.test/socket', 'wss://other.test/socket', true],
  ];
  for (const [page, url, confirm] of cases) {
    const choice = chooseServer(new URL(page));
    assert.equal(choice.url, url, page);
    assert.equal(choice.confirm ?? false, confirm, `${page}: asks the player`);
    assert.equal(choice.lobby, !new URL(page).searchParams.has('server'), `${page}: asks a lobby first`);
  }
});

test('a ?server= value that cannot be used is refused in words, never followed', () => {
  const cases = [
    ['http://127.0.0.1:10001/?server=evil.test/path:1', 'not an address'],
    ['http://127.0.0.1:10001/?server=nohostport', 'not an address'],
    ['http://127.0.0.1:10001/?server=example.test:0', 'not an address'],
    ['http://127.0.0.1:10001/?server=example.test:70000', 'not an address'],
    ['http://127.0.0.1:10001/?server=https://example.test/', 'not an address'],
    ['http://127.0.0.1:10001/?server=javascript:alert(1)', 'not an address'],
    ['http://127.0.0.1:10001/?server=ws://user:pw@example.test/', 'not an address'],
    ['https://example.test/?server=ws://example.test:10001/', 'without encryption'],
  ];
  for (const [page, words] of cases) {
    const choice = chooseServer(new URL(page));
    assert.equal(choice.url, undefined, page);
    assert.ok(choice.refused.includes(words), `${page}: ${choice.refused}`);
    assert.ok(choice.refused.includes(new URL(page).searchParams.get('server')), `${page}: names the value`);
  }
});

test('the lobby is asked next to the page, and a friend is sent to the lobby with the world', () => {
  const lobby = new URL('https://example.test/?world=red&trace');
  assert.equal(whereUrl(lobby), 'https://example.test/where');
  assert.equal(whereUrl(lobby, { world: 'red', refused: 'blue' }), 'https://example.test/where?world=red&refused=blue');
  assert.equal(whereUrl(new URL('https://example.test/games/index.html')), 'https://example.test/games/where');
  assert.equal(friendLink(lobby, 'blue'), 'https://example.test/?world=blue');
  assert.equal(friendLink(new URL('http://127.0.0.1:8080/'), 'a b&c'), 'http://127.0.0.1:8080/?world=a+b%26c');
});

test('a lobby\'s answer is followed only to a WebSocket this page may open', () => {
  const https = new URL('https://example.test/');
  const http = new URL('http://127.0.0.1:8080/');
  assert.equal(usableWorldUrl('wss://example.test/w/blue/', https), 'wss://example.test/w/blue/');
  assert.equal(usableWorldUrl('ws://127.0.0.1:10011/', http), 'ws://127.0.0.1:10011/');
  for (const bad of ['ws://example.test/w/blue/', 'https://example.test/', 'nonsense', undefined]) {
    assert.equal(usableWorldUrl(bad, https), null, String(bad));
  }
});
