// The pace of the live region. A screen reader speaks every change of it, so
// in a busy game the points alone would drown everything else: at most one
// announcement goes out per MIN_GAP_MS, a newer message of a topic replaces
// one of the same topic still waiting (a string of points becomes one
// "Score: 12"), and a topic can be held to once in a while.

export const MIN_GAP_MS = 1000;

export class Announcer {
  // `write(text)` puts the words in the live region.
  constructor(write, { minGapMs = MIN_GAP_MS } = {}) {
    this.write = write;
    this.minGapMs = minGapMs;
    this.waiting = [];
    this.lastAt = -Infinity;
    this.saidAt = new Map();
  }

  // Queues `text` under `topic`. `urgent` puts it before everything waiting;
  // `every` (ms) keeps the topic from being said more often than that.
  say(topic, text, now, { urgent = false, every = 0 } = {}) {
    const said = this.saidAt.get(topic);
    const notBefore = said === undefined ? -Infinity : said + every;
    const entry = { topic, text, notBefore };
    const at = this.waiting.findIndex((e) => e.topic === topic);
    if (at >= 0) this.waiting.splice(at, 1);
    if (urgent) this.waiting.unshift(entry);
    else if (at >= 0) this.waiting.splice(at, 0, entry);
    else this.waiting.push(entry);
    this.tick(now);
  }

  // Drops what waits under `topic` (a notice gone before its turn).
  forget(topic) {
    this.waiting = this.waiting.filter((e) => e.topic !== topic);
  }

  // Sends the next message that is due, if the gap since the last allows.
  tick(now) {
    if (now - this.lastAt < this.minGapMs) return;
    const at = this.waiting.findIndex((e) => e.notBefore <= now);
    if (at < 0) return;
    const [entry] = this.waiting.splice(at, 1);
    this.lastAt = now;
    this.saidAt.set(entry.topic, now);
    this.write(entry.text);
  }
}
