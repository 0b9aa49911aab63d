// Waiting in browser tests: on a shared machine things take as long as they
// take, so tests poll with a generous bound rather than sleep a fixed time.

import assert from 'node:assert/strict';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until `check()` gives a truthy value and returns it; on time-out
// fails with `what` and the last value seen.
export async function waitFor(what, check, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`timed out waiting until ${what}; last: ${JSON.stringify(value)}`);
    await sleep(50);
  }
}
