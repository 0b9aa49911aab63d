import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseMessage } from '../../client/js/parser.js';
import { World } from '../../client/js/world.js';

const STEP_MS = 29;

// Feeds server texts to a world, one step apart, the way the page does.
function feed(world, texts, start = 0) {
  texts.forEach((text, i) => {
    const result = parseMessage(text);
    assert.ok(result.ok, text);
    world.apply(result.value, start + i * STEP_MS);
  });
  return world;
}

const points = (world, id) => {
  const p = world.trails.get(id).points;
  return Array.from({ length: p.length / 2 }, (_, i) => [p[2 * i], p[2 * i + 1]]);
};

const player = (id, x, y, alive = true, score = 0) =>
  `{id:${id},pos:[${x},${y}],alive:${alive},color:'#00ff07',score:${score}}`;

const update = (players, trails = '') => `({players: [${players.join(', ')}], newTrails: [${trails}]})`;

test('snapshot trails grow from fragments and link to the head drawing them', () => {
  const world = feed(new World(), [
    '({clientPlayerId:2})',
    "({newTrails: [{id:3,color:'#ff0000',blockX:0,blockY:-1,p:[[1.5,-2],[3.27,-2.1]]}]})",
    update([player(2, 5, -2.2)], '{id:3,blockX:0,blockY:-1,p:[[5,-2.2]]}'),
    // The head crosses into the next cell: the old trail ends where the new one starts.
    update([player(2, 400.5, -2.2)], "{id:3,blockX:0,blockY:-1,p:[[400.5,-2.2]]}, {id:9,color:'#00ff07',blockX:1,blockY:-1,p:[[400.5,-2.2]]}"),
    update([player(2, 404, -2.2)], '{id:9,blockX:1,blockY:-1,p:[[404,-2.2]]}'),
  ]);
  assert.deepEqual(points(world, 3), [[1.5, -2], [3.27, -2.1], [5, -2.2], [400.5, -2.2]]);
  assert.deepEqual(points(world, 9), [[400.5, -2.2], [404, -2.2]]);
  assert.equal(world.trails.get(3).color, '#ff0000');
  assert.equal(world.trails.get(9).color, '#00ff07');
  assert.equal(world.totalPoints, 6);
  assert.equal(world.ownPlayer.trailId, 9);
  assert.equal(world.recentTrailSummary(), '9:2 3:4');
  assert.deepEqual([...world.takeTouchedTrails()].map((t) => t.id).sort(), [3, 9]);
  assert.equal(world.takeTouchedTrails().size, 0);
});

test('a head in a gap of its trail has no trail', () => {
  const world = feed(new World(), [
    '({clientPlayerId:1})',
    update([player(1, 0, 0)], "{id:1,color:'#00ff07',blockX:0,blockY:0,p:[[0,0]]}"),
    update([player(1, 3.77, 0)]),
  ]);
  assert.equal(world.ownPlayer.trailId, null);
});

test('a continuing fragment for an unknown trail starts a neutral trail and is counted', () => {
  const world = feed(new World(), [
    '({newTrails: []})',
    update([], '{id:42,blockX:0,blockY:0,p:[[1,1]]}'),
    update([], '{id:42,blockX:0,blockY:0,p:[[2,2]]}'),
  ]);
  assert.equal(world.orphanFragments, 1);
  assert.equal(world.trails.get(42).color, null);
  assert.deepEqual(points(world, 42), [[1, 1], [2, 2]]);
});

test('malformed items are skipped and counted, the rest of the message still applies', () => {
  const world = feed(new World(), [
    "({newTrails: [{id:'x',p:[[1,1]]}, {id:1,p:[[1]]}, {id:2,p:[[1,'a']]}, 5, {id:3,color:'javascript:1',blockX:0,blockY:0,p:[[0,0]]}]})",
    "({players: [{id:1,pos:[1],alive:true}, {id:2,pos:[0,0],alive:'yes'}, {id:3,pos:[4,5],alive:true,color:'red',score:'lots'}]})",
  ]);
  assert.equal(world.rejectedItems, 6);
  assert.deepEqual([...world.trails.keys()], [3]);
  assert.equal(world.trails.get(3).color, null);
  assert.deepEqual([...world.players.keys()], [3]);
  assert.equal(world.players.get(3).color, null);
  assert.equal(world.players.get(3).score, 0);
});

test('players who leave disappear, their trails stay', () => {
  const world = feed(new World(), [
    '({clientPlayerId:1})',
    update([player(1, 0, 0), player(7, 50, 50)], "{id:4,color:'#00ff07',blockX:0,blockY:0,p:[[50,50]]}"),
    '({playerDisconnected:7})',
  ]);
  assert.deepEqual([...world.players.keys()], [1]);
  assert.ok(world.trails.has(4));
  // An update that no longer lists a player also means it has gone.
  feed(world, [update([player(1, 3, 0), player(8, 9, 9)]), update([player(1, 6, 0)])], 100);
  assert.deepEqual([...world.players.keys()], [1]);
});

test('notices: join prompt, deaths with cause and score until respawn, warnings and hints for a while', () => {
  const world = new World();
  const at = (text, now) => world.apply(parseMessage(text).value, now);
  assert.equal(world.visibleNotice(0), null, 'nothing before the welcome');
  at('({clientPlayerId:1})', 0);
  assert.deepEqual(world.visibleNotice(0), { kind: 'start' }, 'welcomed, not listed yet');
  at(update([player(1, 0, 0, false)]), 0);
  assert.deepEqual(world.visibleNotice(0), { kind: 'start' });

  at(update([player(1, 0, 0, true)]), 100);
  at("({serverMessage:'Steer with left and right arrows'})", 100);
  assert.deepEqual(world.visibleNotice(1000), { kind: 'steer' });
  assert.equal(world.visibleNotice(10000), null);

  // To a living player the restart hint means: the others are far. It is
  // repeated every step while it applies, so it goes soon after it stops.
  at("({serverMessage:'Press space to restart'})", 20000);
  assert.deepEqual(world.visibleNotice(20100), { kind: 'tooFar' });
  assert.equal(world.visibleNotice(21000), null);
  // The hint comes before its step's update: the next step's update
  // without it ends the warning at once.
  at("({serverMessage:'Press space to restart'})", 23000);
  at(update([player(1, 0, 0, true)]), 23000);
  assert.deepEqual(world.visibleNotice(23029), { kind: 'tooFar' });
  at(update([player(1, 0, 0, true)]), 23029);
  assert.equal(world.visibleNotice(23029), null);

  at("({serverMessage:'Something new'})", 24000);
  assert.deepEqual(world.visibleNotice(24000), { kind: 'other', text: 'Something new' });

  const deaths = [
    ["({serverMessage:'Press space to restart',deathByWall:true})", 'wall'],
    ["({serverMessage:'Press space to restart',deathBySheep:true})", 'herd'],
  ];
  let bornAt = 100;
  for (const [text, cause] of deaths) {
    const diedAt = bornAt + 30000;
    at(text, diedAt);
    at(update([player(1, 0, 0, false, 4)]), diedAt);
    const lifePoints = bornAt === 100 ? 4 : 0;
    assert.deepEqual(world.visibleNotice(diedAt + 60000), { kind: 'death', cause, killer: null, at: diedAt, lifeMs: 30000, lifePoints, score: 4 }, cause);
    bornAt = diedAt + 61000;
    at(update([player(1, 0, 0, true, 4)]), bornAt);
    assert.equal(world.visibleNotice(bornAt), null, `${cause} outlived the respawn`);
  }
});

test('a life: its points and length, the killer, and no "Ready?" between a death and the respawn shown', () => {
  const world = new World();
  const at = (text, now) => world.apply(parseMessage(text).value, now);
  at('({clientPlayerId:1})', 0);
  at(update([player(1, 0, 0, false, 2)]), 0);
  // The steering hint comes before the update that shows the player alive.
  at("({serverMessage:'Steer with left and right arrows'})", 1000);
  assert.equal(world.visibleNotice(1000).kind, 'start');
  at(update([player(1, 0, 0, true, 2)]), 1029);
  at(update([player(1, 0, 0, true, 5)]), 5000);
  world.apply({ serverMessage: 'Press space to restart', deathByWall: true, killer: 7 }, 6000);
  at(update([player(1, 0, 0, false, 6), player(7, 9, 9)]), 6000);
  assert.deepEqual(world.visibleNotice(6500), { kind: 'death', cause: 'wall', killer: 7, at: 6000, lifeMs: 5000, lifePoints: 4, score: 6 });

  // Respawned, and dead again before any update showed it alive.
  at("({serverMessage:'Steer with left and right arrows'})", 8000);
  assert.equal(world.visibleNotice(8000).kind, 'death', 'the last death stays up until the respawn shows');
  at("({serverMessage:'Press space to restart',deathByWall:true})", 8029);
  at(update([player(1, 50, 50, false, 6)]), 8029);
  assert.deepEqual(world.visibleNotice(8100), { kind: 'death', cause: 'wall', killer: null, at: 8029, lifeMs: 29, lifePoints: 0, score: 6 });
});

test("players' names: shown when chosen and printable, otherwise left out", () => {
  const world = new World();
  world.apply({ players: [
    { id: 1, pos: [0, 0], alive: true, name: 'Ada <b>' },
    { id: 2, pos: [0, 0], alive: true, name: 'x'.repeat(17) },
    { id: 3, pos: [0, 0], alive: true, name: 'bell\u0007' },
    { id: 4, pos: [0, 0], alive: true, name: '  ' },
    { id: 5, pos: [0, 0], alive: true },
    { id: 6, pos: [0, 0], alive: true, name: '👨\u200d👩\u200d👧\u200d👦 family' },
    { id: 7, pos: [0, 0], alive: true, name: 'zero\u200dwidth' },
  ] }, 0);
  assert.deepEqual([...world.players.values()].map((p) => p.name), ['Ada <b>', null, null, null, null, '👨\u200d👩\u200d👧\u200d👦 family', null]);
});

test('deaths for the kill feed: every player seen dying, with the cause and killer the link tells; a dead head knows since when', () => {
  const world = feed(new World(), [
    '({clientPlayerId:1})',
    update([player(1, 0, 0), player(2, 0, 0), player(3, 0, 0), player(4, 0, 0, false)]),
  ]);
  // The event protocol tells how everyone died.
  world.apply({ players: [{ id: 1, pos: [0, 0], alive: true }, { id: 2, pos: [0, 0], alive: false, name: 'Bo' }, { id: 3, pos: [0, 0], alive: true }, { id: 4, pos: [0, 0], alive: false }], deaths: [{ id: 2, cause: 'wall', killer: 3 }, { id: 4, cause: 'herd' }] }, 100);
  // The text protocol only of the own player, whose notice comes first.
  feed(world, ["({serverMessage:'Press space to restart',deathBySheep:true})", update([player(1, 0, 0, false), player(2, 0, 0, false), player(3, 0, 0, false)])], 200);
  assert.deepEqual(world.deaths.map(({ id, name, cause, killer, killerName }) => [id, name, cause, killer, killerName]), [
    [2, 'Bo', 'wall', 3, 'Player 3'],
    [1, 'Player 1', 'herd', null, null],
    [3, 'Player 3', null, null, null],
  ]);
  assert.equal(world.players.get(2).diedAt, 100);
  assert.equal(world.players.get(1).diedAt, 229);
  assert.equal(world.players.get(4), undefined);
  const late = feed(new World(), [update([player(5, 0, 0, false)])]);
  assert.equal(late.players.get(5).diedAt, -Infinity, 'dead before the page came: not drawn');
  assert.deepEqual(late.deaths, []);
});

test("each player's life: its score at the start when seen coming to life, unknown when first seen alive", () => {
  const world = feed(new World(), [update([player(1, 0, 0, true, 5), player(2, 0, 0, false, 3)]), update([player(1, 0, 0, true, 6), player(2, 0, 0, true, 3)])]);
  feed(world, [update([player(1, 0, 0, false, 6), player(2, 0, 0, true, 4)]), update([player(1, 0, 0, true, 6), player(2, 0, 0, true, 4)])], 100);
  assert.deepEqual([...world.players.values()].map((p) => [p.id, p.lifeStartScore]), [[1, 6], [2, 3]]);
  assert.equal(feed(new World(), [update([player(1, 0, 0, true, 5)])]).players.get(1).lifeStartScore, null);
});

test('a head remembers where it was one ordinary step ago, not across a respawn', () => {
  const world = feed(new World(), [update([player(1, 0, 0)]), update([player(1, 3.77, 0)])]);
  assert.deepEqual([world.players.get(1).prevX, world.players.get(1).prevY], [0, 0]);
  feed(world, [update([player(1, 3.77, 0, false)])], 100);
  assert.equal(world.players.get(1).prevX, undefined);
  feed(world, [update([player(1, 500, 500)]), update([player(1, 503.77, 500)])], 200);
  assert.equal(world.players.get(1).prevX, 500);
  feed(world, [update([player(1, 900, 900)])], 300);
  assert.equal(world.players.get(1).prevX, undefined, 'a jump is no step');
});

test('a replaced trail bumps the generation and does not double-count points', () => {
  const world = feed(new World(), [
    "({newTrails: [{id:1,color:'#ff0000',blockX:0,blockY:0,p:[[0,0],[1,1],[2,2]]}]})",
    "({players: [], newTrails: [{id:1,color:'#00ff07',blockX:0,blockY:0,p:[[5,5]]}]})",
  ]);
  assert.equal(world.trailGeneration, 1);
  assert.equal(world.totalPoints, 1);
  assert.equal(world.trails.get(1).color, '#00ff07');
});

test('messages with nothing known are ignored and counted', () => {
  const world = feed(new World(), ['({hello:1})', '({})']);
  assert.equal(world.ignoredMessages, 2);
});
