// Hosts the page's link to the game server (link.js) off the page's thread.

import { serveLink } from './link.js';

let connection = null;

self.onmessage = (e) => {
  const { command, url, args } = e.data;
  if (command === 'open') connection = serveLink(url, (event, transfer = []) => self.postMessage(event, transfer));
  else connection[command](...args);
};
