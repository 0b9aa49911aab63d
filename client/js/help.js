// The help overlay: shown on the first visit, brought back with "?" (key or
// button), closed with its button or Escape. The game goes on behind it (a
// shared world cannot pause), so the steering keys still steer and the page
// closes it when the player dies. Focus stays inside it while it is open.

const SEEN_KEY = 'grellow-help-seen';
const FOCUSABLE = 'button, input, [href], [tabindex]:not([tabindex="-1"])';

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
      const typing = e.target?.tagName === 'INPUT' && e.target.type === 'text';
      if (e.key === '?' && !this.open && !typing) {
        e.preventDefault();
        this.show();
      } else if ((e.key === 'Escape' || (e.key === '?' && !typing)) && this.open) {
        e.preventDefault();
        this.hide();
      } else if (e.key === 'Tab' && this.open) {
        this.keepFocusInside(e);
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

  // Tab from the last control goes to the first, Shift+Tab from the first
  // to the last.
  keepFocusInside(e) {
    const controls = [...this.dialog.querySelectorAll(FOCUSABLE)];
    const first = controls[0];
    const last = controls.at(-1);
    const active = this.dialog.ownerDocument.activeElement;
    if (!this.dialog.contains(active)) {
      e.preventDefault();
      first.focus();
    } else if (e.shiftKey && active === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && active === last) {
      e.preventDefault();
      first.focus();
    }
  }

  show() {
    if (this.open) return;
    this.returnFocus = this.dialog.ownerDocument.activeElement;
    this.dialog.hidden = false;
    // The Close button is at the end; focusing it must not scroll a zoomed
    // dialog past its beginning.
    this.close.focus({ preventScroll: true });
    this.dialog.scrollTop = 0;
  }

  hide() {
    if (!this.open) return;
    this.dialog.hidden = true;
    try {
      this.storage?.setItem(SEEN_KEY, 'yes');
    } catch {
      // Not remembered: shown again next visit.
    }
    this.returnFocus?.focus?.();
  }
}
