// Procedural bodies for the three editions. Everything is swept cross-sections
// (a few thousand triangles at most) so the software renderer stays cheap.
// Units: the device is about one unit tall; +z is the screen side; the returned
// group stands on y = 0, centred on x and z.
import * as THREE from './three.module.js';

// Screen plane aspect matches the screen canvas (see twin-screen.js) so the face is not stretched.
export const SCREEN_ASPECT = 576 / 368;

// Material slots shared by every edition; twin.js owns the material objects.
export const SLOT = Object.freeze({ front: 0, back: 1, seam: 2, trim: 3 });

// A rounded rectangle with inner half extents (a, b) and corner radius rho,
// always `4 * (k + 1)` points counter-clockwise so rings can be stitched.
function roundedRectLoop(a, b, rho, k) {
  const pts = [];
  const corners = [[a, b, 0], [-a, b, 0.5], [-a, -b, 1], [a, -b, 1.5]];
  for (const [cx, cy, start] of corners) {
    for (let i = 0; i <= k; i++) {
      const t = (start + (i / k) * 0.5) * Math.PI;
      pts.push([cx + rho * Math.cos(t), cy + rho * Math.sin(t)]);
    }
  }
  return pts;
}

// A superellipse |x/A|^n + |y/B|^n = 1 sampled at m points counter-clockwise.
function superellipseLoop(A, B, n, m) {
  const pts = [];
  for (let i = 0; i < m; i++) {
    const t = (i / m) * Math.PI * 2;
    const c = Math.cos(t);
    const s = Math.sin(t);
    pts.push([A * Math.sign(c) * Math.abs(c) ** (2 / n), B * Math.sign(s) * Math.abs(s) ** (2 / n)]);
  }
  return pts;
}

// Stitches rings (front to back, z decreasing) into one geometry with a
// material group per band, plus flat caps at both ends.
// rings: [{ z, loop: [[x, y]...] }], bands[i]: slot between ring i and i + 1.
function sweep(rings, bands, capFront, capBack, deform) {
  const pos = [];
  const idx = [];
  const groups = [];
  const m = rings[0].loop.length;
  for (const r of rings) for (const [x, y] of r.loop) pos.push(x, y, r.z);
  const addGroup = (slot, start) => {
    const last = groups[groups.length - 1];
    if (last && last.slot === slot && last.start + last.count === start) last.count = idx.length - last.start;
    else groups.push({ slot, start, count: idx.length - start });
  };
  for (let i = 0; i + 1 < rings.length; i++) {
    const start = idx.length;
    for (let j = 0; j < m; j++) {
      const a = i * m + j;
      const b = i * m + ((j + 1) % m);
      const c = (i + 1) * m + j;
      const d = (i + 1) * m + ((j + 1) % m);
      idx.push(a, c, b, b, c, d);
    }
    addGroup(bands[i], start);
  }
  const cap = (ring, slot, facingFront) => {
    const start = idx.length;
    const base = pos.length / 3;
    let cx = 0;
    let cy = 0;
    for (const [x, y] of ring.loop) {
      cx += x / m;
      cy += y / m;
    }
    pos.push(cx, cy, ring.z);
    for (const [x, y] of ring.loop) pos.push(x, y, ring.z);
    for (let j = 0; j < m; j++) {
      const p = base + 1 + j;
      const q = base + 1 + ((j + 1) % m);
      if (facingFront) idx.push(base, p, q);
      else idx.push(base, q, p);
    }
    addGroup(slot, start);
  };
  cap(rings[0], capFront, true);
  cap(rings[rings.length - 1], capBack, false);
  if (deform) {
    const v = new THREE.Vector3();
    for (let i = 0; i < pos.length; i += 3) {
      deform(v.set(pos[i], pos[i + 1], pos[i + 2]));
      pos[i] = v.x;
      pos[i + 1] = v.y;
      pos[i + 2] = v.z;
    }
  }
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
  g.setIndex(idx);
  for (const gr of groups) g.addGroup(gr.start, gr.count, gr.slot);
  g.computeVertexNormals();
  return g;
}

// Band slots for a body whose shells meet in a thin seam at z = split.
function splitBands(rings, split, seam) {
  const bands = [];
  for (let i = 0; i + 1 < rings.length; i++) {
    const mid = (rings[i].z + rings[i + 1].z) / 2;
    if (Math.abs(mid - split) < seam) bands.push(SLOT.seam);
    else bands.push(mid > split ? SLOT.front : SLOT.back);
  }
  return bands;
}

// Rings of a rounded box (edge radius r) with extra rings at the seam.
function roundedBoxRings(w, h, d, r, split, seam, k) {
  const a = w / 2 - r;
  const b = h / 2 - r;
  const zi = d / 2 - r;
  const rings = [];
  const steps = 6;
  for (let i = steps; i >= 0; i--) {
    const t = (i / steps) * Math.PI * 0.5;
    rings.push({ z: zi + r * Math.sin(t), loop: roundedRectLoop(a, b, r * Math.cos(t), k) });
  }
  for (const z of [split + seam, split - seam]) rings.push({ z, loop: roundedRectLoop(a, b, r, k) });
  for (let i = 0; i <= steps; i++) {
    const t = (i / steps) * Math.PI * 0.5;
    rings.push({ z: -zi - r * Math.sin(t), loop: roundedRectLoop(a, b, r * Math.cos(t), k) });
  }
  return rings;
}

// A screen patch: a subdivided plane whose vertices follow `surface(x, y)` (z of the
// body's front there) and then the body's own deform, so it sits on curved fronts.
function screenPatch(w, h, surface, deform) {
  const g = new THREE.PlaneGeometry(w, h, 24, 16);
  const p = g.attributes.position;
  const v = new THREE.Vector3();
  for (let i = 0; i < p.count; i++) {
    v.set(p.getX(i), p.getY(i), 0);
    v.z = surface(v.x, v.y);
    if (deform) deform(v);
    p.setXYZ(i, v.x, v.y, v.z);
  }
  g.computeVertexNormals();
  return g;
}

function nuvro(mats) {
  const w = 1.24;
  const h = 1.0;
  const d = 0.9;
  const front = d / 2;
  const split = 0.1; // a faceplate in the front colour, the rest of the shell behind it
  const rings = roundedBoxRings(w, h, d, 0.17, split, 0.008, 6);
  const body = new THREE.Mesh(sweep(rings, splitBands(rings, split, 0.008), SLOT.front, SLOT.back), mats);
  const sh = 0.7;
  const screen = new THREE.Mesh(screenPatch(sh * SCREEN_ASPECT, sh, () => front + 0.004));
  screen.position.y = 0.02;
  return { parts: [body], screen };
}

function plumo(mats) {
  const A = 0.66;
  const B = 0.54;
  const n = 2.4;
  const zh = 0.47;
  const pf = 2.7; // flatter front, where the screen sits
  const pb = 2.1; // rounder back
  const deform = (v) => {
    // Egg-like: a touch narrower at the top, and a flattened sole to stand on.
    v.x *= 1 - 0.08 * (v.y / B);
    v.z *= 1 - 0.05 * (v.y / B);
    const sole = -B * 0.86;
    if (v.y < sole) v.y = sole + (v.y - sole) * 0.25;
  };
  const rings = [];
  const steps = 18;
  const profile = (phi, p) => ({ z: zh * Math.sign(phi) * Math.abs(Math.sin(phi)) ** (2 / p), s: Math.cos(phi) ** (2 / p) });
  const add = (phi) => {
    const { z, s } = profile(phi, phi >= 0 ? pf : pb);
    rings.push({ z, loop: superellipseLoop(A * s, B * s, n, 64) });
  };
  // The seam sits ahead of the widest ring so the back colour shows from the side.
  const seam = [0.215, 0.185];
  const phis = [0];
  for (let i = 1; i <= steps; i++) phis.push((i / steps) * 1.5, (-i / steps) * 1.5);
  phis.push(...seam);
  phis.sort((x, y) => y - x);
  for (const phi of phis) add(phi);
  const bands = phis.slice(0, -1).map((phi, i) => {
    if (phi === seam[0] && phis[i + 1] === seam[1]) return SLOT.seam;
    return phi > seam[1] ? SLOT.front : SLOT.back;
  });
  const body = new THREE.Mesh(sweep(rings, bands, SLOT.front, SLOT.back, deform), mats);
  // z of the front surface at (x, y): invert the superellipse, then the front profile.
  const surface = (x, y) => {
    const s = Math.min(1, ((Math.abs(x) / A) ** n + (Math.abs(y) / B) ** n) ** (1 / n));
    const c = s ** (pf / 2);
    const sinPhi = Math.sqrt(Math.max(0, 1 - c * c));
    return zh * sinPhi ** (2 / pf) + 0.006;
  };
  const sh = 0.56;
  const screen = new THREE.Mesh(screenPatch(sh * SCREEN_ASPECT, sh, (x, y) => surface(x, y + 0.04), (v) => {
    v.y += 0.04;
    deform(v);
  }));
  return { parts: [body], screen };
}

function vintle(mats, trimMat) {
  const w = 1.4;
  const h = 0.92;
  const d = 0.78;
  const r = 0.1;
  const split = 0.2;
  const back = -d / 2;
  const deform = (v) => {
    // Picture-tube taper behind the seam.
    if (v.z < split) {
      const k = 1 - 0.15 * Math.min(1, (split - v.z) / (split - back));
      v.x *= k;
      v.y = (v.y + h / 2) * k - h / 2 + 0.04 * (1 - k);
    }
  };
  const rings = roundedBoxRings(w, h, d, r, split, 0.01, 6);
  const body = new THREE.Mesh(sweep(rings, splitBands(rings, split, 0.01), SLOT.front, SLOT.back, deform), mats);
  const parts = [body];
  const front = d / 2;
  const sh = 0.6;
  const screen = new THREE.Mesh(screenPatch(sh * SCREEN_ASPECT, sh, () => front + 0.004));
  screen.position.set(-0.13, 0.0, 0);
  // Two dials and a speaker grille on the right of the screen.
  const dialGeo = new THREE.CylinderGeometry(0.062, 0.07, 0.05, 24);
  dialGeo.rotateX(Math.PI / 2);
  for (const y of [0.16, -0.02]) {
    const dial = new THREE.Mesh(dialGeo, trimMat);
    dial.position.set(0.5, y, front + 0.02);
    parts.push(dial);
  }
  const slotGeo = new THREE.BoxGeometry(0.16, 0.018, 0.01);
  for (let i = 0; i < 3; i++) {
    const slot = new THREE.Mesh(slotGeo, mats[SLOT.seam]);
    slot.position.set(0.5, -0.18 - i * 0.05, front + 0.001);
    parts.push(slot);
  }
  // Splayed feet and a pair of rabbit-ear antennas.
  const footGeo = new THREE.CylinderGeometry(0.045, 0.03, 0.11, 14);
  for (const [x, z] of [[-0.45, 0.2], [0.45, 0.2], [-0.36, -0.2], [0.36, -0.2]]) {
    const foot = new THREE.Mesh(footGeo, trimMat);
    foot.position.set(x, -h / 2 - 0.045, z);
    foot.rotation.z = Math.sign(x) * 0.25;
    parts.push(foot);
  }
  const hub = new THREE.Mesh(new THREE.SphereGeometry(0.08, 20, 10, 0, Math.PI * 2, 0, Math.PI / 2), trimMat);
  hub.position.set(0, h / 2 - 0.015, -0.05);
  parts.push(hub);
  const rodGeo = new THREE.CylinderGeometry(0.011, 0.011, 0.34, 8);
  rodGeo.translate(0, 0.17, 0);
  const tipGeo = new THREE.SphereGeometry(0.03, 14, 8);
  for (const side of [-1, 1]) {
    const rod = new THREE.Mesh(rodGeo, trimMat);
    rod.position.copy(hub.position);
    rod.rotation.set(-0.12, 0, -side * 0.5);
    const tip = new THREE.Mesh(tipGeo, mats[SLOT.front]);
    tip.position.set(0, 0.34, 0);
    rod.add(tip);
    parts.push(rod);
  }
  return { parts, screen, top: h / 2 };
}

const BUILDERS = { nuvro, plumo, vintle };

// mats: array indexed by SLOT; screenMat: the face; returns { group, height, width, depth, screen }.
// `height` is the body alone (antennas excluded) so framing treats editions alike.
export function buildDevice(edition, mats, screenMat) {
  const built = (BUILDERS[edition] || nuvro)(mats, mats[SLOT.trim]);
  const group = new THREE.Group();
  for (const p of built.parts) group.add(p);
  built.screen.material = screenMat;
  group.add(built.screen);
  const box = new THREE.Box3().setFromObject(built.parts[0]);
  const feet = new THREE.Box3();
  for (const p of built.parts) feet.expandByObject(p);
  // Stand on the lowest part (feet included), centred on the main body.
  const c = box.getCenter(new THREE.Vector3());
  group.position.set(-c.x, -feet.min.y, -c.z);
  const outer = new THREE.Group();
  outer.add(group);
  const size = box.getSize(new THREE.Vector3());
  return { group: outer, height: box.max.y - feet.min.y, width: size.x, depth: size.z, screen: built.screen };
}
