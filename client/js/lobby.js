// The lobby of a site with many worlds: asked "where should I play?" before
// the first connection, and again whenever the world in play cannot be used
// (full, stopping, gone), naming the world that failed so that it sends the
// page elsewhere.

import { retryDelay, MAX_FAILURES } from './connection.js';
import { whereUrl, usableWorldUrl } from './address.js';

export const EVERY_WORLD_FULL = 'Every world is full';

// One question to the lobby next to the page. `params`: { world, refused }.
// Answers one of:
//   { world, url, notice }  play in `world` at `url`; `notice` (or null) says
//                           why it is not the world asked for;
//   { full, message }       every world is full;
//   { none }                no lobby here (404): a world serves the page itself;
//   { error }               no usable answer.
export async function askLobby(location, params, fetchFn = globalThis.fetch) {
  let response;
  try {
    response = await fetchFn(whereUrl(location, params), { cache: 'no-store', headers: { Accept: 'application/json' } });
  } catch {
    return { error: 'the lobby cannot be reached' };
  }
  if (response.status === 404) return { none: true };
  let body = null;
  try {
    body = await response.json();
  } catch {
    // Judged below as an answer without a world.
  }
  if (response.status === 503 && body?.full === true) {
    return { full: true, message: typeof body.message === 'string' && body.message ? body.message : EVERY_WORLD_FULL };
  }
  const url = response.ok && typeof body?.world === 'string' && body.world ? usableWorldUrl(body.url, location) : null;
  if (!url) return { error: `the lobby answered ${response.status} without a world this page can play in` };
  return { world: body.world, url, notice: typeof body.notice === 'string' && body.notice ? body.notice : null };
}

// Asks until the lobby names a world. `ask(params)` is one question
// (askLobby bound to the page); `handlers`: onWorld(answer), onFull(message,
// retryAt), onWaiting(retryAt) (the lobby did not answer; asked again at
// retryAt), onFailed() (given up after MAX_FAILURES answers without a world;
// find() starts over). While every world is full the lobby is asked for ever,
// ever less often: a seat is what the player waits for. Worlds named one
// after another that the page could not play in (the lobby's view of their
// room is up to a second old) are asked about ever less often too, until
// settled() says the page plays.
export class WorldFinder {
  constructor(ask, handlers, { timers = globalThis, now = () => Date.now(), random = Math.random } = {}) {
    this.ask = ask;
    this.handlers = handlers;
    this.timers = timers;
    this.now = now;
    this.random = random;
    this.params = {};
    this.failures = 0;
    this.waits = 0;
    // Worlds named since the page last played.
    this.named = 0;
    this.timer = null;
    // Answers to questions asked before the latest find() are ignored.
    this.generation = 0;
  }

  // `params`: { world (a friend's), refused (the world that could not be used) }.
  find(params = {}) {
    this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.params = params;
    this.failures = 0;
    this.waits = 0;
    ++this.generation;
    if (this.named === 0) this.askOnce();
    else this.later(retryDelay(this.named - 1, this.random));
  }

  // The page plays in the world last named.
  settled() {
    this.named = 0;
  }

  async askOnce() {
    const generation = ++this.generation;
    const answer = await this.ask(this.params);
    if (generation !== this.generation) return;
    if (answer.world) {
      this.named++;
      this.handlers.onWorld(answer);
      return;
    }
    if (answer.full) {
      const delay = retryDelay(this.waits++, this.random);
      this.later(delay);
      this.handlers.onFull(answer.message, this.now() + delay);
      return;
    }
    if (++this.failures >= MAX_FAILURES) {
      this.handlers.onFailed();
      return;
    }
    const delay = retryDelay(this.failures - 1, this.random);
    this.later(delay);
    this.handlers.onWaiting(this.now() + delay);
  }

  later(delay) {
    this.timer = this.timers.setTimeout(() => this.askOnce(), delay);
  }
}
