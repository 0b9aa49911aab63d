import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseMessage } from '../../client/js/parser.js';

// Plain copies, so that results built without a prototype compare with literals.
const plain = (v) => JSON.parse(JSON.stringify(v));

function parsed(text) {
  const result = parseMessage(text);
  assert.ok(result.ok, `${text}: ${result.error} at ${result.offset}`);
  return plain(result.value);
}

test('parses every message the server sends', () => {
  const cases = [
    ['({clientPlayerId:7})', { clientPlayerId: 7 }],
    ['({newTrails: []})', { newTrails: [] }],
    [
      "({newTrails: [{id:3,color:'#ff0000',blockX:0,blockY:-1,p:[[1.5,-2],[3.27,-2.1]]},{id:4,color:'#00ff07',blockX:2,blockY:3,p:[[801,1201]]}]})",
      {
        newTrails: [
          { id: 3, color: '#ff0000', blockX: 0, blockY: -1, p: [[1.5, -2], [3.27, -2.1]] },
          { id: 4, color: '#00ff07', blockX: 2, blockY: 3, p: [[801, 1201]] },
        ],
      },
    ],
    [
      "({players: [{id:1,pos:[123.45,-0.5],alive:true,color:'#ff0000',score:2},{id:2,pos:[0,0],alive:false,color:'#00ff07',score:0}], newTrails: [{id:5,blockX:0,blockY:-1,p:[[123.45,-0.5]]}]})",
      {
        players: [
          { id: 1, pos: [123.45, -0.5], alive: true, color: '#ff0000', score: 2 },
          { id: 2, pos: [0, 0], alive: false, color: '#00ff07', score: 0 },
        ],
        newTrails: [{ id: 5, blockX: 0, blockY: -1, p: [[123.45, -0.5]] }],
      },
    ],
    ["({serverMessage:'Steer with left and right arrows'})", { serverMessage: 'Steer with left and right arrows' }],
    ["({serverMessage:'Press space to restart',deathByWall:true})", { serverMessage: 'Press space to restart', deathByWall: true }],
    ["({serverMessage:'Press space to restart',deathBySheep:true})", { serverMessage: 'Press space to restart', deathBySheep: true }],
    ['({playerDisconnected:7})', { playerDisconnected: 7 }],
    ['({})', {}],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parsed(text), expected, text);
});

test('reads numbers in every form the server prints', () => {
  const cases = [
    ['0', 0],
    ['-0.5', -0.5],
    ['123.45', 123.45],
    ['1e+06', 1e6],
    ['1.23457e+06', 1234570],
    ['-2.5e-07', -2.5e-7],
    ['3E2', 300],
    ['.5', 0.5],
    ['7.', 7],
  ];
  for (const [text, value] of cases) assert.equal(parsed(`({n:${text}})`).n, value, text);
});

test('reads nested lists and escaped quotes in texts', () => {
  assert.deepEqual(parsed('({a:[[1,[2,[-3]]],[]]})'), { a: [[1, [2, [-3]]], []] });
  assert.deepEqual(parsed("({s:'it\\'s a \\\\ back\\nslash'})"), { s: "it's a \\ back\nslash" });
  assert.deepEqual(parsed("({s:'<b>{not}</b> (code)'})"), { s: '<b>{not}</b> (code)' });
});

test('rejects anything outside the message syntax', () => {
  const cases = [
    ['alert(1)', 'a bare call'],
    ['({a:alert(1)})', 'a call as a value'],
    ['({a:(function(){return 1})()})', 'a function'],
    ['({a:x})', 'an unquoted text'],
    ['({a:undefined})', 'undefined'],
    ['({a:null})', 'null'],
    ['({a:Infinity})', 'Infinity'],
    ['({a:NaN})', 'NaN'],
    ['({a:1e999})', 'a number beyond double range'],
    ['({a:"text"})', 'a double-quoted text'],
    ["({'a':1})", 'a quoted member name'],
    ['({a:1})alert(1)', 'trailing code'],
    ['({a:1});', 'a trailing semicolon'],
    ['({a:1}', 'a missing closing bracket'],
    ["({a:'open", 'an unterminated text'],
    ['({a:[1,2', 'an unterminated list'],
    ['({a:1,})', 'a trailing comma'],
    ['({a:[1,]})', 'a trailing comma in a list'],
    ['({a:1 b:2})', 'a missing comma'],
    ['({a:1,a:2})', 'a repeated member'],
    ['({a:0x10})', 'a hexadecimal number'],
    ['({a:1.2.3})', 'two decimal points'],
    ['({a:-})', 'a lone minus'],
    ["({a:'\\u0041'})", 'an unknown escape'],
    ['{a:1}', 'no round brackets'],
    ['([1])', 'a list at the top'],
    ['', 'empty input'],
    [`({a:${'['.repeat(100)}${']'.repeat(100)}})`, 'nesting deep enough to exhaust the stack'],
  ];
  for (const [text, what] of cases) {
    const result = parseMessage(text);
    assert.equal(result.ok, false, `accepted ${what}: ${text}`);
    assert.equal(typeof result.error, 'string');
  }
  assert.equal(parseMessage(42).ok, false);
});

test('members named after prototype properties stay plain data', () => {
  const result = parseMessage('({__proto__:{polluted:true},constructor:{prototype:{polluted:true}},toString:1})');
  assert.ok(result.ok);
  const value = result.value;
  assert.equal(Object.getPrototypeOf(value), null);
  assert.deepEqual(Object.keys(value), ['__proto__', 'constructor', 'toString']);
  assert.equal(value.__proto__.polluted, true);
  assert.equal({}.polluted, undefined);
  assert.equal(Object.prototype.polluted, undefined);
  // A member missing from a message must not be found on a prototype either.
  assert.equal(parseMessage('({a:1})').value.hasOwnProperty, undefined);
});
