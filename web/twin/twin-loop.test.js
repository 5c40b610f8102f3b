// Checks when the twin asks for frames (node --test): a fake browser runs the asked-for frames
// on a 60 Hz clock of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createFrameLoop } from './twin-loop.js';

// The browser's side: frames asked for, run one display refresh at a time.
function fakeBrowser() {
  const asked = new Map();
  let next = 1;
  const browser = {
    now: 0,
    visible: true,
    request: (cb) => {
      asked.set(next, cb);
      return next++;
    },
    cancel: (id) => asked.delete(id),
    get waiting() {
      return asked.size;
    },
    // One refresh: runs what was asked for before it; true when anything ran.
    refresh() {
      browser.now += 1000 / 60;
      const due = [...asked.values()];
      asked.clear();
      for (const cb of due) cb(browser.now);
      return due.length > 0;
    },
    // Refreshes until nothing is asked for (at most `limit` times); the number that drew.
    settle(limit = 1000) {
      let n = 0;
      while (n < limit && browser.refresh()) n++;
      return n;
    },
  };
  return browser;
}

// A scene whose drawing reports motion until `movingUntil` (a gesture or colour fade).
function scene(browser) {
  const s = { drawn: [], movingUntil: -Infinity };
  s.loop = createFrameLoop({
    request: browser.request,
    cancel: browser.cancel,
    canDraw: () => browser.visible,
    draw: (now) => {
      s.drawn.push(now);
      return now < s.movingUntil;
    },
  });
  return s;
}

test('a still scene stops asking for frames', () => {
  const browser = fakeBrowser();
  const s = scene(browser);
  // A burst of changes (a line, the power, a resize) asks for one frame.
  s.loop.wake();
  s.loop.wake();
  s.loop.wake();
  assert.equal(browser.waiting, 1);
  assert.equal(browser.settle(), 1);
  assert.equal(s.drawn.length, 1);
  assert.equal(s.loop.frames, 1);
  // Then nothing: a minute of refreshes draws no frame and asks for none.
  for (let i = 0; i < 3600; i++) browser.refresh();
  assert.equal(s.drawn.length, 1);
  assert.equal(browser.waiting, 0);
  assert.equal(s.loop.waiting, false);
});

test('a motion draws every refresh until it ends, then the scene is still again', () => {
  const cases = [
    // [what moves, ms it moves for]
    ['bounce', 910],
    ['colour fade', 390],
    ['nothing', 0],
  ];
  for (const [name, ms] of cases) {
    const browser = fakeBrowser();
    const s = scene(browser);
    s.movingUntil = browser.now + ms;
    s.loop.wake();
    const drawn = browser.settle();
    // Every refresh while it moves, and one more that finds it at rest.
    assert.equal(drawn, Math.floor(ms / (1000 / 60)) + 1, name);
    assert.ok(s.drawn.at(-1) >= s.movingUntil, name);
    for (let i = 0; i < 600; i++) browser.refresh();
    assert.equal(s.drawn.length, drawn, name);
    assert.equal(browser.waiting, 0, name);
  }
});

test('a hidden page asks for nothing and a stopped loop forgets its frame', () => {
  const browser = fakeBrowser();
  const s = scene(browser);
  browser.visible = false;
  s.loop.wake();
  assert.equal(browser.waiting, 0);

  // Hidden between asking and the refresh: that frame draws nothing and asks for no other.
  browser.visible = true;
  s.movingUntil = Infinity;
  s.loop.wake();
  browser.visible = false;
  assert.equal(browser.settle(), 1);
  assert.equal(s.drawn.length, 0);
  assert.equal(browser.waiting, 0);

  // Shown again with something moving, then stopped: the asked-for frame is cancelled.
  browser.visible = true;
  s.loop.wake();
  browser.refresh();
  assert.equal(s.drawn.length, 1);
  assert.equal(browser.waiting, 1);
  s.loop.stop();
  assert.equal(browser.waiting, 0);
  assert.equal(browser.settle(), 0);
  assert.equal(s.drawn.length, 1);
});
