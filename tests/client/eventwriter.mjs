// Writes the event protocol's values as the server does (docs/protocol.md, Values), for the
// tests and benchmarks that play the server's part.

export class Writer {
  constructor(capacity = 64) {
    this.bytes = new Uint8Array(capacity);
    this.at = 0;
  }
  u8(value) {
    if (this.at === this.bytes.length) {
      const grown = new Uint8Array(this.bytes.length * 2);
      grown.set(this.bytes);
      this.bytes = grown;
    }
    this.bytes[this.at++] = value & 0xff;
    return this;
  }
  u32(value) {
    for (let i = 0; i < 4; i++) this.u8(value >>> (8 * i));
    return this;
  }
  f32(value) {
    return this.raw(new Uint8Array(new Float32Array([value]).buffer));
  }
  uint(value) {
    while (value >= 0x80) {
      this.u8((value % 0x80) | 0x80);
      value = Math.floor(value / 0x80);
    }
    return this.u8(value);
  }
  sint(value) {
    return this.uint(value < 0 ? -2 * value - 1 : 2 * value);
  }
  // '#rrggbb'
  rgb(hex) {
    for (let i = 1; i < 7; i += 2) this.u8(parseInt(hex.slice(i, i + 2), 16));
    return this;
  }
  text(value) {
    const utf8 = new TextEncoder().encode(value);
    return this.uint(utf8.length).raw(utf8);
  }
  // A step section: its tag, its length, then what `content` (a Writer) holds.
  section(tag, content) {
    const bytes = content.done();
    return this.uint(tag).uint(bytes.length).raw(bytes);
  }
  raw(bytes) {
    for (const byte of bytes) this.u8(byte);
    return this;
  }
  done() {
    return this.bytes.subarray(0, this.at);
  }
}
