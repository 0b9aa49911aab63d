// The name the player goes by, kept in the browser's storage; the server
// shows it to the others where the link can carry it.

import { validName, joinsEmoji } from './world.js';

export const NICKNAME_KEY = 'grellow.nickname';
const MAX_LENGTH = 16;

// What the server refuses in a name (and closes the link for): control,
// format, private-use and unassigned characters, line and paragraph
// separators, and the letters that show as nothing.
const REFUSED = /[\p{C}\p{Zl}\p{Zp}\u115f\u1160\u3164\uffa0\u2800]/gu;

// Refused characters dropped; a joiner inside an emoji sequence is kept.
const withoutRefused = (text) => text.replace(REFUSED, (c, offset, whole) => (c === '\u200d' && joinsEmoji(whole, offset) ? c : ''));

// What typing gives: every kind of space made a plain one and trimmed,
// refused characters dropped, 16 characters at most (a joiner left at the
// end of a cut sequence goes too); '' for no name.
export function cleanNickname(text) {
  const kept = withoutRefused([...withoutRefused(String(text).replace(/\p{Zs}/gu, ' ')).trim()].slice(0, MAX_LENGTH).join('')).trim();
  return validName(kept) ? kept : '';
}

export function storedNickname(storage) {
  try {
    return cleanNickname(storage?.getItem(NICKNAME_KEY) ?? '');
  } catch {
    return '';
  }
}

export function storeNickname(storage, name) {
  try {
    if (name) storage?.setItem(NICKNAME_KEY, name);
    else storage?.removeItem(NICKNAME_KEY);
  } catch {
    // Not kept past this visit.
  }
}
