// The help overlay: shown on the first visit, brought back with "?" (key or
// button), closed with its button or Escape. While it is open the game keys
// do nothing, so that space and Enter work its button.

const SEEN_KEY = 'grellow-help-seen';

export class Help {
  constructor(doc, storage) {
    this.dialog = doc.getElementById('help');
    this.button = doc.getElementById('help-button');
    this.close = doc.getElementById('help-close');
    this.storage = storage;
    this.returnFocus = null;
    this.button.addEventListener('click', () => this.show());
    this.close.addEventListener('click', () => this.hide());
    doc.defaultView.addEventListener('keydown', (e) => {
      if (e.key === '?' && !this.open) {
        e.preventDefault();
        this.show();
      } else if ((e.key === 'Escape' || e.key === '?') && this.open) {
        e.preventDefault();
        this.hide();
      }
    });
    if (!this.seen()) this.show();
  }

  get open() {
    return !this.dialog.hidden;
  }

  seen() {
    try {
      return this.storage?.getItem(SEEN_KEY) === 'yes';
    } catch {
      return false; // storage may be blocked; then help shows each visit
    }
  }

  show() {
    this.returnFocus = this.dialog.ownerDocument.activeElement;
    this.dialog.hidden = false;
    this.close.focus();
  }

  hide() {
    this.dialog.hidden = true;
    try {
      this.storage?.setItem(SEEN_KEY, 'yes');
    } catch {
      // Not remembered: shown again next visit.
    }
    this.returnFocus?.focus?.();
  }
}
