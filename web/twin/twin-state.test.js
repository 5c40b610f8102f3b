// Checks the page's reading of its query and of device lines (node --test).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseParams, createState, applyLine, applyPower, effectiveMood } from './twin-state.js';

test('query parameters fall back to defaults on missing or garbage values', () => {
  const cases = [
    ['', { edition: 'nuvro', front: 'terracotta', back: 'terracotta', zoom: 1, amp: 0.42, base: -0.32, shadow: true }],
    ['?edition=nuvro&front=terracotta&back=graphite&zoom=1.06&amp=0.38&base=-0.3&shadow=1',
      { edition: 'nuvro', front: 'terracotta', back: 'graphite', zoom: 1.06, amp: 0.38, base: -0.3, shadow: true }],
    ['?edition=PLUMO&front=Ember', { edition: 'plumo', front: 'ember', back: 'ember' }],
    ['?edition=toaster&front=pink&back=blue', { edition: 'nuvro', front: 'terracotta', back: 'terracotta' }],
    ['?front=graphite&back=nope', { front: 'graphite', back: 'graphite' }],
    ['?zoom=abc&amp=1e400&base=&shadow=yes', { zoom: 1, amp: 0.42, base: -0.32, shadow: true }],
    ['?zoom=12x&amp=NaN&base=-0.5&shadow=0', { zoom: 1, amp: 0.42, base: -0.5, shadow: false }],
    ['?zoom=99&amp=-3&base=7', { zoom: 3, amp: 0, base: 1.5 }],
  ];
  for (const [query, want] of cases) {
    const got = parseParams(query);
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${query} -> ${k}`);
  }
});

test('device lines update the state and garbage is ignored without throwing', () => {
  const s = createState();
  const lines = [
    ['{"p":"claude","r5":1765900000,"r7":1766400000,"s5":42.5,"s7":12.0,"t":"usage"}', true],
    ['{"p":"openai","s7":97,"t":"usage"}', true],
    ['{"name":"Max","p":"claude","t":"plan"}', true],
    ['{"name":"Max","p":"claude","t":"plan"}', false],
    ['{"list":"wtiXe!w","t":"sess"}', true],
    ['mood sleeping', true],
    ['{"t":"usage","p":"acme","s5":1}', false],
    ['{"t":"weather"}', false],
    ['{not json', false],
    ['[1,2]', false],
    ['null', false],
    ['', false],
    [42, false],
    [undefined, false],
    ['mood ', false],
  ];
  for (const [line, changed] of lines) assert.equal(applyLine(s, line), changed, String(line));
  assert.deepEqual(s.usage.claude, { s5: 42.5, s7: 12, r5: 1765900000, r7: 1766400000 });
  assert.deepEqual(s.usage.openai, { s5: null, s7: 97, r5: null, r7: null });
  assert.equal(s.plan.claude, 'Max');
  assert.equal(s.sessions, 'wtiew');
  assert.equal(s.mood, 'sleeping');
  assert.equal(applyLine(s, '{"list":"","t":"sess"}'), true);
  assert.equal(s.sessions, '');
});

test('power is clamped and auto mood reads the situation', () => {
  const s = createState();
  assert.equal(applyPower(s, 1, 140, 0, 'yes'), true);
  assert.deepEqual(s.power, { hasBattery: true, pct: 100, charging: false, usb: true });
  // The same power again changes nothing, so the page draws nothing for it.
  assert.equal(applyPower(s, true, 100, false, true), false);
  assert.equal(applyPower(s, 1, 99, 0, 1), true);
  assert.equal(applyPower(s, 1, 99, 1, 1), true);
  const moods = [
    [[], 'normal'],
    [['{"p":"claude","s5":95,"t":"usage"}'], 'tired'],
    [['{"list":"it","t":"sess"}'], 'happy'],
    [['{"list":"we","t":"sess"}', '{"p":"claude","s5":95,"t":"usage"}'], 'worried'],
    [['{"list":"we","t":"sess"}', 'mood happy'], 'happy'],
  ];
  for (const [lines, want] of moods) {
    const m = createState();
    for (const l of lines) applyLine(m, l);
    assert.equal(effectiveMood(m), want, lines.join(' | '));
  }
});
