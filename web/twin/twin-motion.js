// Gesture curves: pure functions of progress so frames can be dropped freely
// (the software renderer rarely keeps 60 fps) without the motion drifting.
// Units: hop in body heights, angles in radians; `amp` scales everything.

export const DURATION_MS = Object.freeze({ bounce: 900, wink: 800, wiggle: 1000, nod: 950 });

export const REST = Object.freeze({ hop: 0, squash: 1, rx: 0, ry: 0, rz: 0, wink: false });

const smooth = (x) => {
  const t = Math.min(1, Math.max(0, x));
  return t * t * (3 - 2 * t);
};
const bump = (x) => Math.sin(Math.PI * Math.min(1, Math.max(0, x)));

// t: 0..1 progress of gesture `name`; returns a pose like REST.
export function pose(name, t, amp) {
  const p = { hop: 0, squash: 1, rx: 0, ry: 0, rz: 0, wink: false };
  switch (name) {
    case 'bounce': {
      // Crouch, fly (a parabola), land with a small squash.
      const up = 0.2;
      const down = 0.78;
      if (t < up) p.squash = 1 - 0.1 * bump(t / up) * Math.min(1, amp * 2.4);
      else if (t < down) {
        const f = (t - up) / (down - up);
        p.hop = amp * 0.95 * 4 * f * (1 - f);
        p.squash = 1 + 0.05 * (1 - f) * Math.min(1, amp * 2.4);
      } else p.squash = 1 - 0.07 * bump((t - down) / (1 - down)) * Math.min(1, amp * 2.4);
      break;
    }
    case 'wink':
      p.rz = -amp * 0.28 * bump(t) ** 2;
      p.wink = t > 0.12 && t < 0.72;
      break;
    case 'wiggle': {
      const env = (1 - t) ** 1.3 * smooth(t * 6);
      p.ry = amp * 0.8 * Math.sin(Math.PI * 4 * t) * env;
      p.rz = amp * 0.12 * Math.sin(Math.PI * 4 * t + 0.6) * env;
      break;
    }
    case 'nod': {
      // Two nods, the second smaller, like a "yes".
      const first = t < 0.5;
      const f = first ? t / 0.5 : (t - 0.5) / 0.5;
      p.rx = amp * 0.55 * (first ? 1 : 0.6) * bump(f) ** 2;
      break;
    }
    default:
      break;
  }
  return p;
}
