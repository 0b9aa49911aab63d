// Hands trail snapshots to a Worker (snapshotworker.js) so that the page
// keeps drawing and answering while a big world is parsed and indexed. Small
// snapshots, and any page where a Worker cannot start, are done in place.

import { prepareSnapshot } from './snapshot.js';

// Below this many characters parsing takes less than a frame.
const IN_PLACE_LIMIT = 200000;

export class SnapshotLoader {
  constructor() {
    this.worker = null;
    this.broken = false;
    this.waiting = new Map();
    this.nextId = 0;
  }

  // Resolves to prepareSnapshot's result.
  prepare(text) {
    if (text.length < IN_PLACE_LIMIT || !this.startWorker()) return Promise.resolve(prepareSnapshot(text));
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(id, { text, resolve });
      this.worker.postMessage({ id, text });
    });
  }

  startWorker() {
    if (this.worker) return true;
    if (this.broken) return false;
    try {
      this.worker = new Worker(new URL('./snapshotworker.js', import.meta.url), { type: 'module' });
    } catch {
      return false;
    }
    this.worker.onmessage = (e) => {
      const job = this.waiting.get(e.data.id);
      this.waiting.delete(e.data.id);
      job?.resolve(e.data.result);
    };
    // A Worker that fails (it could not load, say) is not tried again; what
    // it had is done in place.
    this.worker.onerror = (e) => {
      e.preventDefault?.();
      this.worker.terminate();
      this.worker = null;
      this.broken = true;
      for (const { text, resolve } of this.waiting.values()) resolve(prepareSnapshot(text));
      this.waiting.clear();
    };
    return true;
  }
}
