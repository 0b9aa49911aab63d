// Where the page plays, in Chromium against the scripted stand-in server
// (standin.mjs): a link's ?server= on another host is shown to the player and
// followed only on a click, a value that is no address is refused in words,
// and without a lobby the page plays where it was loaded from, path and all.
//
//   npm ci --prefix tests/browser && node tests/browser/address.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sleep, waitFor } from './wait.mjs';
import { launchChromium } from './chromium.mjs';
import { startStandIn, welcome, snapshot } from './standin.mjs';

let browser;
let standIn;

before(async () => {
  browser = await launchChromium();
  standIn = await startStandIn((socket, number) => {
    socket.send(welcome(number));
    socket.send(snapshot());
  });
});

after(async () => {
  await standIn?.close();
  await browser?.close();
});

async function openPage(url) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  const page = await context.newPage();
  const opened = [];
  const errors = [];
  page.on('websocket', (socket) => opened.push(socket.url()));
  page.on('pageerror', (e) => errors.push(e.message));
  // The help of a first visit stays open behind the choice, which comes first.
  await page.goto(url);
  return { page, context, opened, errors };
}

const welcomed = (page) => waitFor('the page is welcomed', () => page.$eval('#status', (el) => el.dataset.ownId !== ''));

test('a link to a server on another host is followed only once the player has seen it and clicked', async () => {
  // "localhost" is another host name than the page's 127.0.0.1, on the stand-in all the same.
  const target = `ws://localhost:${standIn.port}/elsewhere/`;
  const { page, context, opened, errors } = await openPage(`http://127.0.0.1:${standIn.port}/?server=${encodeURIComponent(target)}`);
  await waitFor('the destination is shown', () => page.isVisible('#destination'));
  assert.ok((await page.textContent('#destination-text')).includes(target));
  await sleep(500);
  assert.deepEqual(opened, [], 'nothing is opened before the click');
  await page.click('#destination-go');
  await welcomed(page);
  assert.deepEqual([...new Set(opened)], [target]);
  assert.ok(await page.isHidden('#destination'));
  assert.deepEqual(errors, []);
  await context.close();
});

test('a value that is no address is refused in words; "Play on this site" plays where the page came from, path included', async () => {
  const { page, context, opened, errors } = await openPage(`http://127.0.0.1:${standIn.port}/index.html?server=evil.test/x:1`);
  await waitFor('the refusal is shown', () => page.isVisible('#destination'));
  assert.match(await page.textContent('#destination-text'), /“evil\.test\/x:1”, which is not an address/);
  assert.ok(await page.isHidden('#destination-go'));
  await page.click('#destination-here');
  await welcomed(page);
  // The stand-in has no lobby: its 404 for "where" leaves the page at its own location.
  assert.deepEqual([...new Set(opened)], [`ws://127.0.0.1:${standIn.port}/`]);
  assert.ok(await page.isHidden('#world-info'), 'no world name or friend link without a lobby');
  assert.deepEqual(errors, []);
  await context.close();
});
