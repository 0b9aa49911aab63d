// Parses trail snapshots off the page's thread, so the game keeps drawing
// while a big world loads.

import { prepareSnapshot, transferables } from './snapshot.js';

self.onmessage = (e) => {
  const result = prepareSnapshot(e.data.text);
  self.postMessage({ id: e.data.id, result }, transferables(result));
};
