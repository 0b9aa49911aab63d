// Short synthesized sounds: a tick when a turn starts, a falling tone at a
// death, a chime for a point. Off until the player turns them on; the
// choice is kept in the browser's storage.

export const SOUND_KEY = 'grellow.sound';

// Each sound as oscillator notes: [type, start Hz, end Hz, seconds, volume].
const SOUNDS = {
  turn: [['square', 880, 880, 0.025, 0.04]],
  death: [['sawtooth', 440, 90, 0.45, 0.12]],
  point: [['sine', 988, 988, 0.08, 0.1], ['sine', 1319, 1319, 0.12, 0.1]],
};

export class Sound {
  constructor(storage) {
    this.storage = storage;
    this.context = null;
    try {
      this.on = storage?.getItem(SOUND_KEY) === 'on';
    } catch {
      this.on = false;
    }
  }

  // Called from the click or key that turns it on, when browsers allow audio.
  setOn(on) {
    this.on = on;
    try {
      this.storage?.setItem(SOUND_KEY, on ? 'on' : 'off');
    } catch {
      // Not kept past this visit.
    }
    if (on) this.audio()?.resume?.();
  }

  audio() {
    if (!this.context && typeof AudioContext === 'function') this.context = new AudioContext();
    return this.context;
  }

  play(name) {
    if (!this.on) return;
    const ctx = this.audio();
    if (!ctx || ctx.state !== 'running') return;
    let at = ctx.currentTime;
    for (const [type, from, to, seconds, volume] of SOUNDS[name]) {
      const oscillator = ctx.createOscillator();
      const gain = ctx.createGain();
      oscillator.type = type;
      oscillator.frequency.setValueAtTime(from, at);
      oscillator.frequency.exponentialRampToValueAtTime(to, at + seconds);
      gain.gain.setValueAtTime(volume, at);
      gain.gain.exponentialRampToValueAtTime(0.001, at + seconds);
      oscillator.connect(gain).connect(ctx.destination);
      oscillator.start(at);
      oscillator.stop(at + seconds);
      at += seconds * 0.8;
    }
  }
}
