// Pure state for the twin page: query parameters and device wire lines.
// Kept free of three.js and the DOM so it can be checked under node.

export const CASE_COLOURS = Object.freeze({
  terracotta: '#d2744f',
  ember: '#d5462c',
  graphite: '#262a30',
});

export const EDITIONS = Object.freeze(['nuvro', 'plumo', 'vintle']);
export const GESTURES = Object.freeze(['bounce', 'wink', 'wiggle', 'nod']);
export const PROVIDERS = Object.freeze(['claude', 'openai']);

export const DEFAULTS = Object.freeze({
  edition: 'nuvro',
  front: 'terracotta',
  zoom: 1.0,
  amp: 0.42,
  base: -0.32,
  shadow: true,
});

// Beyond these the framing or motion stops making sense, so clamp rather than obey.
const LIMITS = { zoom: [0.3, 3], amp: [0, 1.5], base: [-1.5, 1.5] };

function lowerName(v) {
  return typeof v === 'string' ? v.trim().toLowerCase() : '';
}

export function caseColourName(v) {
  const n = lowerName(v);
  return Object.prototype.hasOwnProperty.call(CASE_COLOURS, n) ? n : null;
}

function decimal(raw, key) {
  if (typeof raw !== 'string' || !/^\s*[-+]?(\d+\.?\d*|\.\d+)\s*$/.test(raw)) return DEFAULTS[key];
  const [lo, hi] = LIMITS[key];
  return Math.min(hi, Math.max(lo, Number(raw)));
}

// `search` is location.search (or any query string); unknown values fall back.
export function parseParams(search) {
  const q = new URLSearchParams(search || '');
  const ed = lowerName(q.get('edition'));
  const front = caseColourName(q.get('front')) || DEFAULTS.front;
  const back = caseColourName(q.get('back')) || front;
  const sh = lowerName(q.get('shadow'));
  return {
    edition: EDITIONS.includes(ed) ? ed : DEFAULTS.edition,
    front,
    back,
    zoom: decimal(q.get('zoom'), 'zoom'),
    amp: decimal(q.get('amp'), 'amp'),
    base: decimal(q.get('base'), 'base'),
    shadow: sh === '0' ? false : sh === '1' ? true : DEFAULTS.shadow,
  };
}

export function createState() {
  return {
    usage: {}, // provider -> { s5, s7, r5, r7 } (null when the device did not say)
    plan: {}, // provider -> plan name
    sessions: '', // up to 6 of w/t/e/i
    mood: 'auto',
    power: null, // { hasBattery, pct, charging, usb } once the host told us
  };
}

function percent(v) {
  return typeof v === 'number' && Number.isFinite(v) ? Math.min(999, Math.max(0, v)) : null;
}

function epoch(v) {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null;
}

function provider(v) {
  const p = lowerName(v);
  if (p === '') return 'claude'; // the device leaves it out for its first provider
  return PROVIDERS.includes(p) ? p : null;
}

// Applies one device line to `state`. Returns true when something visible changed.
// Never throws: the host forwards whatever the wire carried.
export function applyLine(state, line) {
  if (typeof line !== 'string') return false;
  const text = line.trim();
  if (text.startsWith('mood ')) {
    const mood = text.slice(5).trim().toLowerCase();
    if (!/^[a-z][a-z_-]{0,23}$/.test(mood) || mood === state.mood) return false;
    state.mood = mood;
    return true;
  }
  if (!text.startsWith('{')) return false;
  let msg;
  try {
    msg = JSON.parse(text);
  } catch (e) {
    return false;
  }
  if (!msg || typeof msg !== 'object' || Array.isArray(msg)) return false;
  if (msg.t === 'usage') {
    const p = provider(msg.p === undefined ? '' : msg.p);
    if (!p) return false;
    // Each usage line is a full picture of that provider; a missing key is unknown.
    state.usage[p] = { s5: percent(msg.s5), s7: percent(msg.s7), r5: epoch(msg.r5), r7: epoch(msg.r7) };
    return true;
  }
  if (msg.t === 'plan') {
    const p = provider(msg.p === undefined ? '' : msg.p);
    if (!p || typeof msg.name !== 'string') return false;
    const name = msg.name.replace(/[\u0000-\u001f]/g, '').trim().slice(0, 20);
    if (state.plan[p] === name) return false;
    state.plan[p] = name;
    return true;
  }
  if (msg.t === 'sess') {
    if (typeof msg.list !== 'string') return false;
    const list = msg.list.toLowerCase().replace(/[^wtei]/g, '').slice(0, 6);
    if (list === state.sessions) return false;
    state.sessions = list;
    return true;
  }
  return false;
}

// Returns true when the power state changed (a repeat draws nothing).
export function applyPower(state, hasBattery, pct, charging, usb) {
  const n = Number(pct);
  const next = {
    hasBattery: !!hasBattery,
    pct: Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 0,
    charging: !!charging,
    usb: !!usb,
  };
  const was = state.power;
  if (was && was.hasBattery === next.hasBattery && was.pct === next.pct &&
      was.charging === next.charging && was.usb === next.usb) {
    return false;
  }
  state.power = next;
  return true;
}

// The face the screen shows. "auto" reads the device's situation.
export function effectiveMood(state) {
  if (state.mood !== 'auto') return state.mood;
  if (state.sessions.includes('e')) return 'worried';
  let worst = 0;
  for (const p of Object.keys(state.usage)) {
    const u = state.usage[p];
    worst = Math.max(worst, u.s5 ?? 0, u.s7 ?? 0);
  }
  if (worst >= 90) return 'tired';
  if (state.sessions.includes('t')) return 'happy';
  return 'normal';
}
