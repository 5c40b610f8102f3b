// The 3D twin: draws the user's device and mirrors what it shows.
// Rendering is on demand only (twin-loop.js): a frame is drawn when something
// moved or changed, never on a steady loop, because on a software renderer a
// 60 fps loop costs a whole CPU core.
import * as THREE from './three.module.js';
import { parseParams, createState, applyLine, applyPower, caseColourName, CASE_COLOURS, GESTURES } from './twin-state.js';
import { buildDevice, SLOT } from './twin-bodies.js';
import { paintScreen, eyeShapeOf, CANVAS_W, CANVAS_H } from './twin-screen.js';
import { pose, DURATION_MS, REST } from './twin-motion.js';
import { createFrameLoop } from './twin-loop.js';

const post = (msg) => (window.nuvroPost ? window.nuvroPost(msg) : console.log('nuvro-message ' + JSON.stringify(msg)));
const fail = (text) => (window.nuvroError ? window.nuvroError(text) : post({ type: 'error', message: String(text) }));

const FOV = 20;
const ELEVATION = 0.12; // radians the camera looks down
const REST_YAW = -0.42; // a three-quarter view shows the device is a solid
const LOOK_MS = 380;

// Milliseconds since navigation at each step of the start, for the host's benchmarks.
const timing = { modules: performance.now(), built: 0, ready: 0, drawn: 0 };
const params = parseParams(location.search);
const state = createState();
const face = { blink: false, wink: false, look: 0 };

const twin = {
  frames: 0,
  edition: params.edition,
  line: () => {},
  power: () => {},
  look: () => {},
  gesture: () => {},
};

let renderer = null;
let scene;
let camera;
let stage;
let rig;
let device;
let shadow;
let screenCanvas;
let screenTex;
const shells = {};
let screenDirty = true;
let gesture = null; // { name, start, dur }
let tween = null; // { from: [Color, Color], to: [Color, Color], start }
let drawnSent = false;
let contextLost = false;
let idleTimer = 0;
let faceTimer = 0;

function caseColour(name) {
  return new THREE.Color(CASE_COLOURS[name]);
}

function makeShadowTexture() {
  const c = document.createElement('canvas');
  c.width = 128;
  c.height = 128;
  const g = c.getContext('2d');
  const grad = g.createRadialGradient(64, 64, 0, 64, 64, 64);
  grad.addColorStop(0, 'rgba(0,0,0,0.85)');
  grad.addColorStop(0.45, 'rgba(0,0,0,0.45)');
  grad.addColorStop(1, 'rgba(0,0,0,0)');
  g.fillStyle = grad;
  g.fillRect(0, 0, 128, 128);
  const tex = new THREE.CanvasTexture(c);
  tex.colorSpace = THREE.SRGBColorSpace;
  return tex;
}

function makeRenderer() {
  renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true, powerPreference: 'low-power' });
  renderer.setClearColor(0x000000, 0);
  const el = renderer.domElement;
  document.body.appendChild(el);
  el.addEventListener('webglcontextlost', () => {
    contextLost = true;
    loop.stop();
    fail('WebGL context lost');
  });
  // Chromium 102 does not show a restored canvas again, although three.js
  // draws into it; a fresh renderer on a new canvas does show.
  el.addEventListener('webglcontextrestored', () => {
    const old = renderer;
    old.dispose();
    el.remove();
    makeRenderer();
    contextLost = false;
    screenDirty = true;
    onResize();
  });
  el.addEventListener('click', onClick);
  el.addEventListener('pointermove', onHover);
}

function buildScene() {
  makeRenderer();

  scene = new THREE.Scene();
  camera = new THREE.PerspectiveCamera(FOV, 1, 0.1, 50);

  scene.add(new THREE.HemisphereLight(0xfff3e8, 0x1d1a1a, 1.7));
  const key = new THREE.DirectionalLight(0xffffff, 2.6);
  key.position.set(-2.2, 3.0, 4.0);
  scene.add(key);
  // Cool rim from behind so a graphite case still reads against a dark window.
  const rim = new THREE.DirectionalLight(0xc8dcff, 1.6);
  rim.position.set(3.0, 2.0, -3.5);
  scene.add(rim);

  const shellMat = (colour) => new THREE.MeshStandardMaterial({ color: colour, roughness: 0.5, metalness: 0.0 });
  shells.front = shellMat(caseColour(params.front));
  shells.back = shellMat(caseColour(params.back));
  const mats = [];
  mats[SLOT.front] = shells.front;
  mats[SLOT.back] = shells.back;
  mats[SLOT.seam] = new THREE.MeshStandardMaterial({ color: 0x121316, roughness: 0.8 });
  // Cream trim (dials, feet, antennas) reads on every case colour.
  mats[SLOT.trim] = new THREE.MeshStandardMaterial({ color: 0xd8d0c2, roughness: 0.4, metalness: 0.1 });

  screenCanvas = document.createElement('canvas');
  screenCanvas.width = CANVAS_W;
  screenCanvas.height = CANVAS_H;
  screenTex = new THREE.CanvasTexture(screenCanvas);
  screenTex.colorSpace = THREE.SRGBColorSpace;
  screenTex.anisotropy = Math.min(4, renderer.capabilities.getMaxAnisotropy());
  // Black diffuse and the face as emission: the face glows, the glass still catches highlights.
  const screenMat = new THREE.MeshStandardMaterial({
    color: 0x000000,
    map: screenTex,
    emissive: 0xffffff,
    emissiveMap: screenTex,
    roughness: 0.55, // a soft sheen; sharper glare hides the face on curved glass
    alphaTest: 0.5,
  });

  device = buildDevice(params.edition, mats, screenMat);
  stage = new THREE.Group();
  stage.rotation.y = REST_YAW;
  rig = new THREE.Group();
  rig.add(device.group);
  stage.add(rig);
  shadow = new THREE.Mesh(
    new THREE.PlaneGeometry(1, 1),
    new THREE.MeshBasicMaterial({ map: makeShadowTexture(), transparent: true, depthWrite: false, opacity: 0.7 }),
  );
  shadow.rotation.x = -Math.PI / 2;
  shadow.position.y = 0.002;
  shadow.scale.set(device.width * 1.35, device.depth * 1.5, 1);
  shadow.visible = params.shadow;
  stage.add(shadow);
  // `base` is where the body's middle sits, in body heights from the view's centre.
  stage.position.y = (params.base - 0.5) * device.height;
  scene.add(stage);

  window.addEventListener('resize', onResize);
  onResize();
}

function onResize() {
  if (!renderer) return;
  const w = Math.max(1, window.innerWidth);
  const h = Math.max(1, window.innerHeight);
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.setSize(w, h);
  const aspect = w / h;
  // Half the view is one body height: room above for a hop when `base` sits the
  // device low, and at the sides for a wiggle. Zoom moves the camera in.
  const halfV = Math.max(1.0, 1.16 / aspect) / params.zoom;
  const dist = halfV / Math.tan(THREE.MathUtils.degToRad(FOV / 2));
  camera.aspect = aspect;
  camera.position.set(0, dist * Math.sin(ELEVATION), dist * Math.cos(ELEVATION));
  camera.lookAt(0, 0, 0);
  camera.updateProjectionMatrix();
  wake();
}

const raycaster = new THREE.Raycaster();
const pointer = new THREE.Vector2();

function hitsDevice(ev) {
  const r = renderer.domElement.getBoundingClientRect();
  pointer.set(((ev.clientX - r.left) / r.width) * 2 - 1, -((ev.clientY - r.top) / r.height) * 2 + 1);
  raycaster.setFromCamera(pointer, camera);
  return raycaster.intersectObject(rig, true).length > 0;
}

function onClick(ev) {
  if (!hitsDevice(ev)) return;
  const name = GESTURES[Math.floor(Math.random() * GESTURES.length)];
  playGesture(name);
  post({ type: 'tap', gesture: name });
}

function onHover(ev) {
  renderer.domElement.style.cursor = hitsDevice(ev) ? 'pointer' : '';
}

function playGesture(name) {
  if (!GESTURES.includes(name) || document.visibilityState === 'hidden') return;
  gesture = { name, start: null, dur: DURATION_MS[name] };
  wake();
}

const pivot = new THREE.Vector3();
const turned = new THREE.Vector3();

function applyPose(p) {
  rig.rotation.set(p.rx, p.ry, p.rz);
  // Tip over the bottom edge it leans toward, so no corner sinks into the desk.
  pivot.set(p.rz > 0 ? -device.width / 2 : device.width / 2, 0, p.rx > 0 ? device.depth / 2 : -device.depth / 2);
  turned.copy(pivot).applyEuler(rig.rotation);
  rig.position.copy(pivot).sub(turned);
  rig.position.y += p.hop * device.height;
  const side = 1 / Math.sqrt(p.squash);
  rig.scale.set(side, p.squash, side);
  if (shadow.visible) {
    const lift = Math.min(1, p.hop / 0.5);
    shadow.scale.set(device.width * 1.35 * (1 - 0.3 * lift), device.depth * 1.5 * (1 - 0.3 * lift), 1);
    shadow.material.opacity = 0.7 * (1 - 0.55 * lift);
  }
  if (face.wink !== p.wink) {
    face.wink = p.wink;
    screenDirty = true;
  }
}

// Advances motion to `now`; returns true while something still moves.
function step(now) {
  let moving = false;
  if (gesture) {
    if (gesture.start === null) gesture.start = now;
    const t = (now - gesture.start) / gesture.dur;
    if (t >= 1) {
      gesture = null;
      applyPose(REST);
    } else {
      applyPose(pose(gesture.name, t, params.amp));
      moving = true;
    }
  }
  if (tween) {
    if (tween.start === null) tween.start = now;
    const t = Math.min(1, (now - tween.start) / LOOK_MS);
    const e = t * t * (3 - 2 * t);
    shells.front.color.copy(tween.from[0]).lerp(tween.to[0], e);
    shells.back.color.copy(tween.from[1]).lerp(tween.to[1], e);
    if (t >= 1) tween = null;
    else moving = true;
  }
  return moving;
}

// One frame; true while something still moves, so the loop asks for the next.
function drawFrame(now) {
  try {
    const moving = step(now);
    if (screenDirty) {
      screenDirty = false;
      paintScreen(screenCanvas.getContext('2d'), state, face);
      screenTex.needsUpdate = true;
    }
    renderer.render(scene, camera);
    twin.frames++;
    if (!drawnSent) {
      drawnSent = true;
      timing.drawn = performance.now();
      post({ type: 'drawn' });
    }
    return moving;
  } catch (e) {
    fail('render failed: ' + (e && e.message ? e.message : e));
    return false;
  }
}

const loop = createFrameLoop({
  request: (cb) => requestAnimationFrame(cb),
  cancel: (id) => cancelAnimationFrame(id),
  canDraw: () => renderer !== null && !contextLost && document.visibilityState !== 'hidden',
  draw: drawFrame,
});

function wake() {
  loop.wake();
}

function changeFace(mutate, ms, undo) {
  mutate();
  screenDirty = true;
  wake();
  clearTimeout(faceTimer);
  faceTimer = setTimeout(() => {
    undo();
    screenDirty = true;
    wake();
  }, ms);
}

// Idle life: a blink or a glance every few seconds, each a couple of frames.
function scheduleIdle() {
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => {
    if (document.visibilityState === 'hidden' || !renderer) return;
    const shape = eyeShapeOf(state);
    if (shape !== 'closed' && !gesture) {
      // Arched happy eyes have no lid to blink; they glance instead.
      if (shape === 'happy' || Math.random() < 0.25) {
        const dir = Math.random() < 0.5 ? -1 : 1;
        changeFace(() => (face.look = dir), 1100, () => (face.look = 0));
      } else {
        changeFace(() => (face.blink = true), 140, () => (face.blink = false));
      }
    }
    scheduleIdle();
  }, 3500 + Math.random() * 4000);
}

document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden') {
    loop.stop();
    clearTimeout(idleTimer);
    clearTimeout(faceTimer);
    face.blink = false;
    face.look = 0;
    if (gesture && rig) {
      gesture = null;
      applyPose(REST);
    }
    if (tween) tween.start = -Infinity; // lands on the target on the next frame
    screenDirty = true;
  } else {
    wake();
    scheduleIdle();
  }
});

function guard(name, fn) {
  return (...args) => {
    try {
      fn(...args);
    } catch (e) {
      fail(`twin.${name} failed: ${e && e.message ? e.message : e}`);
    }
  };
}

twin.line = guard('line', (text) => {
  if (applyLine(state, text)) {
    screenDirty = true;
    wake();
  }
});
twin.power = guard('power', (hasBattery, pct, charging, usb) => {
  if (applyPower(state, hasBattery, pct, charging, usb)) {
    screenDirty = true;
    wake();
  }
});
twin.look = guard('look', (front, back) => {
  const f = caseColourName(front) || params.front;
  const b = caseColourName(back) || f;
  params.front = f;
  params.back = b;
  if (!renderer) return;
  const hidden = document.visibilityState === 'hidden';
  tween = {
    from: [shells.front.color.clone(), shells.back.color.clone()],
    to: [caseColour(f), caseColour(b)],
    start: hidden ? -Infinity : null, // nobody watching: land on the new colours at once
  };
  wake();
});
// What the page holds, as plain data: the host's tests and benchmarks read it back.
twin.state = () => ({
  edition: params.edition,
  front: params.front,
  back: params.back,
  usage: JSON.parse(JSON.stringify(state.usage)),
  plan: state.plan.claude === undefined ? null : state.plan.claude,
  sess: state.sessions,
  mood: state.mood,
  power: state.power
    ? [state.power.hasBattery, state.power.pct, state.power.charging, state.power.usb]
    : null,
  frames: twin.frames,
  webgl: renderer !== null,
  timing,
});
twin.gesture = guard('gesture', (name) => {
  if (renderer && typeof name === 'string') playGesture(name.trim().toLowerCase());
});

try {
  buildScene();
  timing.built = performance.now();
} catch (e) {
  renderer = null;
  fail('WebGL unavailable: ' + (e && e.message ? e.message : e));
}
window.twin = twin;
timing.ready = performance.now();
post({ type: 'ready' });
wake();
scheduleIdle();
