// Paints the device's face onto a canvas used as the screen texture.
// Painted only when something on it changed; the caller uploads afterwards.
import { effectiveMood } from './twin-state.js';

export const CANVAS_W = 576;
export const CANVAS_H = 368;
const BEZEL = 22;
const W = CANVAS_W - BEZEL * 2;
const H = CANVAS_H - BEZEL * 2;

const BG = '#0e0f12';
const BEZEL_COLOUR = '#050506';
const ACCENT = '#d97757';
const TEXT = '#f1ede6';
const MUTED = '#8b8f98';
const TRACK = '#24262c';
const HOT = '#e5534b';
const FONT = '"Inter", "Segoe UI", "Helvetica Neue", "DejaVu Sans", Arial, sans-serif';

const SESSION_COLOURS = { w: ACCENT, t: '#7cc47f', e: HOT, i: '#5d616b' };
const PROVIDER_NAMES = { claude: 'Claude', openai: 'OpenAI' };

function roundRect(ctx, x, y, w, h, r) {
  const rr = Math.min(r, w / 2, h / 2);
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.arcTo(x + w, y, x + w, y + h, rr);
  ctx.arcTo(x + w, y + h, x, y + h, rr);
  ctx.arcTo(x, y + h, x, y, rr);
  ctx.arcTo(x, y, x + w, y, rr);
  ctx.closePath();
}

// One eye centred at (x, y); `shape` is how this eye looks right now.

// A lid across one eye whose outer and inner ends come down to different depths.
function slantedLid(ctx, x, top, ew, side, outerDrop, innerDrop) {
  const inner = side < 0 ? x + ew / 2 : x - ew / 2;
  const outer = side < 0 ? x - ew / 2 : x + ew / 2;
  ctx.moveTo(inner + side * -4, top - 4);
  ctx.lineTo(outer - side * -4, top - 4);
  ctx.lineTo(outer - side * -4, top + outerDrop);
  ctx.lineTo(inner + side * -4, top + innerDrop);
}
function eye(ctx, x, y, shape, side) {
  const ew = 74;
  const eh = 100;
  ctx.fillStyle = TEXT;
  ctx.strokeStyle = TEXT;
  ctx.lineCap = 'round';
  ctx.lineWidth = 15;
  switch (shape) {
    case 'closed': // asleep or winking: a soft downward curve
      ctx.lineWidth = 17;
      ctx.beginPath();
      ctx.arc(x, y - 22, ew * 0.62, Math.PI * 0.18, Math.PI * 0.82);
      ctx.stroke();
      return;
    case 'blink': // a quick flat lid
      ctx.lineWidth = 17;
      ctx.beginPath();
      ctx.moveTo(x - ew * 0.45, y + 6);
      ctx.lineTo(x + ew * 0.45, y + 6);
      ctx.stroke();
      return;
    case 'happy': // ^ arcs
      ctx.beginPath();
      ctx.arc(x, y + 14, ew * 0.55, Math.PI * 1.15, Math.PI * 1.85);
      ctx.stroke();
      return;
    case 'big':
      roundRect(ctx, x - ew * 0.62, y - eh * 0.6, ew * 1.24, eh * 1.2, ew * 0.62);
      ctx.fill();
      return;
    default:
      break;
  }
  roundRect(ctx, x - ew / 2, y - eh / 2, ew, eh, ew / 2);
  ctx.fill();
  // Lids cut into the round eye with the background colour.
  ctx.fillStyle = BG;
  ctx.beginPath();
  const top = y - eh / 2 - 4;
  if (shape === 'tired') {
    ctx.rect(x - ew, top, ew * 2, eh * 0.48);
  } else if (shape === 'worried' || shape === 'sad') {
    slantedLid(ctx, x, top, ew, side, eh * 0.52, eh * 0.12); // inner ends raised
  } else if (shape === 'angry') {
    slantedLid(ctx, x, top, ew, side, eh * 0.1, eh * 0.5); // inner ends lowered
  }
  ctx.fill();
}

function eyeShape(mood) {
  switch (mood) {
    case 'sleeping':
    case 'sleepy':
    case 'asleep':
      return 'closed';
    case 'happy':
    case 'joy':
    case 'love':
      return 'happy';
    case 'surprised':
    case 'excited':
      return 'big';
    case 'tired':
    case 'bored':
      return 'tired';
    case 'worried':
    case 'sad':
    case 'angry':
      return mood;
    default:
      return 'round';
  }
}

// The eye shape the face shows now, so idle life can skip blinks that would not show.
export function eyeShapeOf(state) {
  return eyeShape(effectiveMood(state));
}

function drawPower(ctx, power, right, cy) {
  if (!power || (!power.hasBattery && !power.usb)) return;
  ctx.save();
  if (power.hasBattery) {
    const bw = 50;
    const bh = 26;
    const x = right - bw - 6;
    const y = cy - bh / 2;
    ctx.lineWidth = 4;
    ctx.strokeStyle = MUTED;
    roundRect(ctx, x, y, bw, bh, 6);
    ctx.stroke();
    ctx.fillStyle = MUTED;
    roundRect(ctx, x + bw + 2, cy - 6, 5, 12, 2);
    ctx.fill();
    const low = power.pct < 15 && !power.charging;
    ctx.fillStyle = low ? HOT : power.charging ? '#7cc47f' : TEXT;
    const fill = Math.max(0.06, power.pct / 100) * (bw - 10);
    roundRect(ctx, x + 5, y + 5, fill, bh - 10, 3);
    ctx.fill();
    if (power.charging) bolt(ctx, x + bw / 2, cy, BG);
    ctx.fillStyle = low ? HOT : MUTED;
    ctx.font = `600 26px ${FONT}`;
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    ctx.fillText(`${Math.round(power.pct)}%`, x - 10, cy + 1);
  } else {
    plug(ctx, right, cy);
  }
  ctx.restore();
}

function bolt(ctx, x, y, outline) {
  ctx.beginPath();
  ctx.moveTo(x + 3, y - 14);
  ctx.lineTo(x - 8, y + 2);
  ctx.lineTo(x - 1, y + 2);
  ctx.lineTo(x - 3, y + 14);
  ctx.lineTo(x + 8, y - 2);
  ctx.lineTo(x + 1, y - 2);
  ctx.closePath();
  ctx.lineWidth = 4;
  ctx.strokeStyle = outline;
  ctx.stroke();
  ctx.fillStyle = '#ffe9a8';
  ctx.fill();
}

// Mains over USB with no battery: a plug on its side and the word.
function plug(ctx, right, y) {
  ctx.fillStyle = MUTED;
  roundRect(ctx, right - 34, y - 11, 22, 22, 5);
  ctx.fill();
  ctx.fillRect(right - 12, y - 8, 12, 5);
  ctx.fillRect(right - 12, y + 3, 12, 5);
  ctx.fillRect(right - 50, y - 3, 18, 6);
  ctx.font = `700 24px ${FONT}`;
  ctx.textAlign = 'right';
  ctx.textBaseline = 'middle';
  ctx.fillText('USB', right - 58, y + 1);
}

function usageRow(ctx, label, value, x0, x1, y) {
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'left';
  ctx.fillStyle = MUTED;
  ctx.font = `700 24px ${FONT}`;
  ctx.fillText(label, x0, y + 1);
  const bx = x0 + 40;
  const bw = x1 - bx - 72;
  ctx.fillStyle = TRACK;
  roundRect(ctx, bx, y - 8, bw, 16, 8);
  ctx.fill();
  if (value !== null) {
    ctx.fillStyle = value >= 90 ? HOT : ACCENT;
    roundRect(ctx, bx, y - 8, Math.max(16, (bw * Math.min(100, value)) / 100), 16, 8);
    ctx.fill();
  }
  ctx.textAlign = 'right';
  ctx.fillStyle = TEXT;
  ctx.font = `700 28px ${FONT}`;
  ctx.fillText(value === null ? '–' : `${Math.round(value)}%`, x1, y + 1);
}

function providerBlock(ctx, state, p, x0, x1, y) {
  const u = state.usage[p] || { s5: null, s7: null };
  const plan = state.plan[p];
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'left';
  ctx.font = `700 26px ${FONT}`;
  ctx.fillStyle = ACCENT;
  const name = PROVIDER_NAMES[p] || p;
  ctx.fillText(name, x0, y);
  if (plan) {
    const nw = ctx.measureText(name).width;
    ctx.font = `500 26px ${FONT}`;
    ctx.fillStyle = TEXT;
    let text = plan;
    while (text.length > 1 && nw + 12 + ctx.measureText(text).width > x1 - x0) text = text.slice(0, -1);
    ctx.fillText(text === plan ? text : `${text}…`, x0 + nw + 12, y);
  }
  usageRow(ctx, '5h', u.s5, x0, x1, y + 38);
  usageRow(ctx, 'wk', u.s7, x0, x1, y + 74);
}

// face: { blink, wink, look } — transient eye state owned by twin.js.
export function paintScreen(ctx, state, face) {
  ctx.clearRect(0, 0, CANVAS_W, CANVAS_H);
  // The bezel is part of the texture; its rounded outer corners are cut by alpha.
  ctx.fillStyle = BEZEL_COLOUR;
  roundRect(ctx, 0, 0, CANVAS_W, CANVAS_H, 46);
  ctx.fill();
  ctx.save();
  ctx.translate(BEZEL, BEZEL);
  ctx.fillStyle = BG;
  roundRect(ctx, 0, 0, W, H, 26);
  ctx.fill();
  ctx.clip();

  const providers = ['claude', 'openai'].filter((p) => state.usage[p] || state.plan[p]);
  const hasTop = state.sessions.length > 0 || (state.power && (state.power.hasBattery || state.power.usb));
  const top = hasTop ? 30 : 0;
  const bottom = providers.length ? 112 : 0;

  // Session dots: Codex sessions by state.
  for (let i = 0; i < state.sessions.length; i++) {
    ctx.fillStyle = SESSION_COLOURS[state.sessions[i]];
    ctx.beginPath();
    ctx.arc(30 + i * 30, 30, 10, 0, Math.PI * 2);
    ctx.fill();
  }
  drawPower(ctx, state.power, W - 22, 30);

  const mood = effectiveMood(state);
  const base = eyeShape(mood);
  const cy = top + (H - top - bottom) / 2 + (providers.length ? 4 : 0);
  const dx = face.look * 22;
  const gap = providers.length ? 92 : 104;
  for (const side of [-1, 1]) {
    let shape = base;
    if (face.blink && shape !== 'closed' && shape !== 'happy') shape = 'blink';
    if (face.wink && side > 0) shape = 'closed';
    eye(ctx, W / 2 + side * gap + dx, cy, shape, side);
  }
  if (base === 'closed') {
    ctx.fillStyle = ACCENT;
    ctx.font = `700 30px ${FONT}`;
    ctx.textAlign = 'left';
    ctx.fillText('z', W / 2 + gap + 56, cy - 16);
    ctx.font = `700 22px ${FONT}`;
    ctx.fillText('z', W / 2 + gap + 80, cy - 38);
  }

  if (providers.length === 1) providerBlock(ctx, state, providers[0], 40, W - 40, H - bottom + 4);
  else if (providers.length === 2) {
    providerBlock(ctx, state, providers[0], 24, W / 2 - 16, H - bottom + 4);
    providerBlock(ctx, state, providers[1], W / 2 + 16, W - 24, H - bottom + 4);
  }
  ctx.restore();
}
