// Where the page's game server is. By default the page plays where it was
// loaded from, path included, so that one hostname can route each world at
// its own path (https://example.org/w/blue/ plays at wss://example.org/w/blue/).
// A link may name another server in ?server=, as host:port or as a whole
// ws:// or wss:// URL; a server on another host is only followed once the
// player has seen it and agreed, so that a link cannot quietly point the page
// at a socket of somebody else's choosing.

const HOST_PORT = /^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+):(\d{1,5})$/;
const HIGHEST_PORT = 65535;

const socketScheme = (location) => (location.protocol === 'https:' ? 'wss:' : 'ws:');

// The directory the page was loaded from: the page's own name, its query and
// its fragment are not part of where it plays.
function pageDirectory(location) {
  const url = new URL('./', location.href);
  url.search = '';
  url.hash = '';
  return url;
}

// The WebSocket URL at the page's own location.
export function ownServerUrl(location) {
  const url = pageDirectory(location);
  url.protocol = socketScheme(location);
  return url.href;
}

// The server a ?server= value names, or null when the value is not an
// address this page can use.
function namedServer(value, location) {
  const hostPort = HOST_PORT.exec(value);
  if (hostPort) {
    const port = Number(hostPort[2]);
    return port >= 1 && port <= HIGHEST_PORT ? new URL(`${socketScheme(location)}//${value}/`) : null;
  }
  let url;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  if (url.protocol !== 'ws:' && url.protocol !== 'wss:') return null;
  // Credentials in a link are somebody else's; a fragment means nothing to a WebSocket.
  if (url.username || url.password || url.hash) return null;
  return url;
}

// Where to play. One of:
//   { url, confirm, lobby }  play at url; with confirm, another host's server,
//                            only once the player agrees; with lobby, the page
//                            asks a lobby first and plays here if there is none;
//   { refused, asked }       the link's value cannot be used: say why and
//                            play nowhere until the player chooses.
export function chooseServer(location) {
  const asked = new URLSearchParams(location.search).get('server');
  if (asked === null || asked === '') return { url: ownServerUrl(location), lobby: true };
  const url = namedServer(asked, location);
  if (!url) {
    return {
      refused: `The link names the game server “${asked}”, which is not an address this page can use (host:port, or a ws:// or wss:// URL).`,
      asked,
    };
  }
  if (location.protocol === 'https:' && url.protocol === 'ws:') {
    return {
      refused: `The link names the game server “${asked}” without encryption (ws://), which a page loaded over https may not use.`,
      asked,
    };
  }
  return { url: url.href, confirm: url.hostname !== new URL(location.href).hostname, lobby: false };
}

// Where the lobby answers "where should I play?", next to the page.
export function whereUrl(location, { world = null, refused = null } = {}) {
  const url = new URL('where', pageDirectory(location));
  if (world) url.searchParams.set('world', world);
  if (refused) url.searchParams.set('refused', refused);
  return url.href;
}

// The world a friend's link asks for, if any.
export const askedWorld = (location) => new URLSearchParams(location.search).get('world') || null;

// The link that brings a friend into the same world: the lobby's page with ?world=.
export function friendLink(location, world) {
  const url = pageDirectory(location);
  url.searchParams.set('world', world);
  return url.href;
}

// A lobby's answer is only followed to a WebSocket this page can open.
export function usableWorldUrl(value, location) {
  let url;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  if (url.protocol !== 'wss:' && !(url.protocol === 'ws:' && location.protocol !== 'https:')) return null;
  if (url.username || url.password || url.hash) return null;
  return url.href;
}
