// The page's place among the worlds: where it plays (where it was loaded
// from, the server a link names once the player agrees, or the world a lobby
// names), the world's name in the help and on the death screen, the link
// that brings a friend into the same world, and asking the lobby for another
// world whenever the one in play cannot be used.

import { chooseServer, ownServerUrl, askedWorld, friendLink } from './address.js';
import { askLobby, WorldFinder } from './lobby.js';

// How long the lobby's word on why the page is not in the world asked for stays up.
const WORLD_NOTICE_MS = 8000;

export class Worlds {
  // `moveTo(url, { movable })` points the link at a server; `showState(state,
  // retryAt)` shows the link's state, which here may also be 'allFull'.
  constructor(doc, location, { moveTo, showState, fetch = globalThis.fetch.bind(globalThis), timers = globalThis, clipboard = globalThis.navigator?.clipboard }) {
    this.location = location;
    this.moveTo = moveTo;
    this.showState = showState;
    this.fetch = fetch;
    this.timers = timers;
    this.clipboard = clipboard;
    const byId = (id) => doc.getElementById(id);
    this.status = byId('status');
    this.destination = { dialog: byId('destination'), text: byId('destination-text'), go: byId('destination-go'), here: byId('destination-here') };
    // Shown once a lobby names the world.
    this.worldShown = [byId('world-info'), byId('notice-world')];
    this.worldNames = [byId('world-name'), byId('notice-world-name')];
    this.friend = byId('friend-link');
    this.friendNote = byId('friend-link-note');
    this.notice = byId('world-notice');
    this.noticeTimer = null;
    this.world = null;
    // The world a friend's link asks for, until the page plays somewhere:
    // a world that turns the page away then is named again, so that the
    // lobby says why the page plays elsewhere.
    this.wanted = askedWorld(location);
    this.finder = null;
    this.friend.addEventListener('click', (e) => {
      e.preventDefault();
      this.copyFriendLink();
    });
  }

  // Decides where to play, asking the player or the lobby where needed.
  start() {
    const choice = chooseServer(this.location);
    if (choice.refused) this.ask(choice.refused, null);
    else if (choice.confirm) {
      this.ask(`This link sends you to the game server at ${choice.url}, which is not part of this site. Play there only if you trust whoever sent you the link.`, choice.url);
    } else if (choice.lobby) this.askLobbyFirst(choice.url);
    else this.moveTo(choice.url, { movable: false });
  }

  // The player chooses between the link's server (when `url`) and this site.
  ask(text, url) {
    const { dialog, go, here } = this.destination;
    this.destination.text.textContent = text;
    go.hidden = !url;
    if (url) go.textContent = `Play at ${new URL(url).host}`;
    dialog.hidden = false;
    const choose = (action) => () => {
      dialog.hidden = true;
      go.onclick = here.onclick = null;
      action();
    };
    go.onclick = choose(() => this.moveTo(url, { movable: false }));
    here.onclick = choose(() => this.askLobbyFirst(ownServerUrl(this.location)));
    (url ? go : here).focus();
  }

  // A lobby next to the page names the world; without one (a 404, or no
  // answer at all) a world serves the page itself and the page plays there.
  async askLobbyFirst(ownUrl) {
    const params = { world: this.wanted };
    const answer = await askLobby(this.location, params, this.fetch);
    if (!answer.world && !answer.full) {
      this.moveTo(ownUrl, { movable: false });
      return;
    }
    this.finder = new WorldFinder((p) => askLobby(this.location, p, this.fetch), {
      onWorld: (found) => this.enter(found),
      onFull: (message, retryAt) => this.showState('allFull', retryAt),
      onWaiting: (retryAt) => this.showState('lost', retryAt),
      onFailed: () => this.showState('failed', null),
    }, { timers: this.timers });
    if (answer.world) this.enter(answer);
    else this.finder.find(params);
  }

  enter({ world, url, notice }) {
    this.world = world;
    for (const element of this.worldNames) element.textContent = world;
    this.friend.href = friendLink(this.location, world);
    this.friendNote.textContent = '';
    for (const element of this.worldShown) element.hidden = false;
    this.status.dataset.world = world;
    this.showNotice(notice);
    this.moveTo(url, { movable: true });
  }

  showNotice(text) {
    this.timers.clearTimeout(this.noticeTimer);
    this.notice.textContent = text ?? '';
    this.notice.hidden = !text;
    this.status.dataset.worldNotice = text ?? '';
    if (text) this.noticeTimer = this.timers.setTimeout(() => (this.notice.hidden = true), WORLD_NOTICE_MS);
  }

  // The link's state: a world that cannot be used sends the page to the lobby.
  onState(state) {
    if (state === 'moving') this.finder?.find({ world: this.wanted, refused: this.world });
  }

  // The page is in the game.
  arrived() {
    this.wanted = null;
    this.finder?.settled();
  }

  // The player's "Reconnect": with a lobby, any world with room will do, asked
  // for at once. Returns whether the lobby took it.
  reconnect() {
    if (!this.finder) return false;
    this.finder.settled();
    this.finder.find({});
    return true;
  }

  async copyFriendLink() {
    const link = this.friend.href;
    try {
      await this.clipboard.writeText(link);
      this.friendNote.textContent = 'Link copied: send it to a friend to play in this world together.';
    } catch {
      this.friendNote.textContent = `Send this link to a friend to play in this world together: ${link}`;
    }
  }
}
