'use strict';

// The step messages the load generator recorded from a real run of the event protocol
// (grellow-loadgen --record: each a 32-bit little-endian length, then the message as the
// server sent it before compression), framed once for every client as the game server frames
// them: a binary WebSocket frame, compressed alone (raw DEFLATE at level 1, the flush's last
// four bytes left off) for clients that agreed to permessage-deflate when it is 64 bytes or
// more, plain otherwise.

const zlib = require('zlib');

const SMALLEST_COMPRESSED = 64;

function readRecording(bytes) {
  const messages = [];
  let at = 0;
  while (at < bytes.length) {
    if (at + 4 > bytes.length) throw new Error('the recording ends inside a length');
    const length = bytes.readUInt32LE(at);
    at += 4;
    if (length === 0) throw new Error('the recording holds an empty message');
    if (at + length > bytes.length) throw new Error('the recording ends inside a message');
    messages.push(bytes.subarray(at, at + length));
    at += length;
  }
  if (messages.length === 0) throw new Error('the recording holds no message');
  return messages;
}

// A whole unmasked binary frame; RSV1 marks a compressed payload.
function binaryFrame(payload, compressed) {
  const size = payload.length;
  const header = Buffer.alloc(size < 126 ? 2 : size <= 0xffff ? 4 : 10);
  header[0] = 0x82 | (compressed ? 0x40 : 0);
  if (size < 126) header[1] = size;
  else if (size <= 0xffff) { header[1] = 126; header.writeUInt16BE(size, 2); }
  else { header[1] = 127; header.writeBigUInt64BE(BigInt(size), 2); }
  return Buffer.concat([header, payload]);
}

function deflateAlone(message) {
  const out = zlib.deflateRawSync(message, { level: 1, windowBits: 15, memLevel: 8, finishFlush: zlib.constants.Z_SYNC_FLUSH });
  const tail = Buffer.from([0x00, 0x00, 0xff, 0xff]);
  return out.subarray(out.length - 4).equals(tail) ? out.subarray(0, out.length - 4) : out;
}

function recordedFrames(bytes) {
  const messages = readRecording(bytes);
  const plain = messages.map((m) => binaryFrame(m, false));
  const compressed = messages.map((m, i) => (m.length >= SMALLEST_COMPRESSED ? binaryFrame(deflateAlone(m), true) : plain[i]));
  return { plain, compressed, count: messages.length };
}

module.exports = { readRecording, binaryFrame, recordedFrames };
