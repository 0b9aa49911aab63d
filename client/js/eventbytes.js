// The values of the event protocol (docs/protocol.md, Values): a reader
// that never reads past the end of its message, and the few messages a
// client sends.

export class DecodeError extends Error {}

export class ByteReader {
  constructor(bytes) {
    this.bytes = bytes;
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    this.pos = 0;
  }

  get done() {
    return this.pos >= this.bytes.length;
  }

  need(count) {
    if (this.pos + count > this.bytes.length) throw new DecodeError(`truncated at byte ${this.pos}`);
  }

  u8() {
    this.need(1);
    return this.bytes[this.pos++];
  }

  u32() {
    this.need(4);
    const value = this.view.getUint32(this.pos, true);
    this.pos += 4;
    return value;
  }

  f32() {
    this.need(4);
    const value = this.view.getFloat32(this.pos, true);
    this.pos += 4;
    return value;
  }

  // Unsigned LEB128, as a Number: anything past 2^53 is refused rather
  // than rounded.
  uint() {
    let value = 0;
    let scale = 1;
    for (let i = 0; i < 8; i++) {
      const byte = this.u8();
      value += (byte & 0x7f) * scale;
      if (byte < 0x80) {
        if (value > Number.MAX_SAFE_INTEGER) throw new DecodeError(`number too large at byte ${this.pos}`);
        return value;
      }
      scale *= 128;
    }
    throw new DecodeError(`number too long at byte ${this.pos}`);
  }

  sint() {
    const n = this.uint();
    return n % 2 === 0 ? n / 2 : -(n + 1) / 2;
  }

  rgb() {
    this.need(3);
    const hex = (v) => v.toString(16).padStart(2, '0');
    const text = `#${hex(this.bytes[this.pos])}${hex(this.bytes[this.pos + 1])}${hex(this.bytes[this.pos + 2])}`;
    this.pos += 3;
    return text;
  }

  text() {
    const length = this.uint();
    this.need(length);
    let value;
    try {
      value = new TextDecoder('utf-8', { fatal: true }).decode(this.bytes.subarray(this.pos, this.pos + length));
    } catch {
      throw new DecodeError(`text not UTF-8 at byte ${this.pos}`);
    }
    this.pos += length;
    return value;
  }

  // A reader over the next `length` bytes, which this one skips.
  slice(length) {
    this.need(length);
    const part = new ByteReader(this.bytes.subarray(this.pos, this.pos + length));
    this.pos += length;
    return part;
  }
}

const KEYS = { leftdown: 1, leftup: 2, rightdown: 3, rightup: 4, spacedown: 5 };

// What the client sends, as bytes; null for a command word the protocol
// does not have.
export const clientMessages = {
  command(word) {
    return Object.hasOwn(KEYS, word) ? Uint8Array.of(1, KEYS[word]) : null;
  },
  nickname(name) {
    const utf8 = new TextEncoder().encode(name);
    const message = new Uint8Array(1 + utf8.length);
    message[0] = 2;
    message.set(utf8, 1);
    return message;
  },
  resync() {
    return Uint8Array.of(3);
  },
  ping(token) {
    const message = new Uint8Array(5);
    message[0] = 4;
    new DataView(message.buffer).setUint32(1, token >>> 0, true);
    return message;
  },
};
