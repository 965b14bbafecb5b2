// Shared set-up for the character tests: a page with #dim and #stage at a
// known viewport, a clock and animation frames (one every 16 ms) moved by
// hand, and a way to start a flight and see when it has ended.
import { beforeEach, expect, vi } from 'vitest';
import { fakeTime } from './fake-time.js';

export const NOW = Date.UTC(2026, 2, 2, 9, 0, 0);
export const W = 1024;
export const H = 768;
export const LINK = 'https://meet.google.com/abc-defg-hij';
export const FRAME_MS = 16;

let time; // the current test's clock and frames

// A fresh page, and a fresh clock at NOW.
export function setUpPage({ width = W, height = H } = {}) {
  time = fakeTime(NOW, { frameMs: FRAME_MS });
  window.happyDOM.setViewport({ width, height });
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
  return { stage: document.getElementById('stage'), dim: document.getElementById('dim') };
}

// What the characters under test are made with: `new UfoCharacter(timing())`.
export const timing = () => ({ clock: time.clock, frames: time.frames });
export const advance = (ms) => time.advance(ms);
// Timers and frame requests still pending.
export const timerCount = () => time.timerCount();

// Gives every test of the calling file a fresh page (with the mocks' calls
// cleared). The returned page always holds the current #stage and #dim,
// also when a test sets up a page of its own.
export function pagePerTest() {
  beforeEach(() => {
    vi.clearAllMocks();
    setUpPage();
  });
  return {
    get stage() {
      return document.getElementById('stage');
    },
    get dim() {
      return document.getElementById('dim');
    },
  };
}

export function request(more = {}) {
  return {
    event: { id: 'm1', title: 'Sprint review', start: NOW + 10 * 60000, link: LINK },
    stage: 'flyby',
    soundEnabled: false,
    speedFactor: 1,
    agenda: [],
    ...more,
  };
}

// Starts a flight; `flight.done` turns true when its promise resolves.
// `more` adds handlers to the mock `onJoin`.
export function startFlight(character, { stage, dim }, req, more = {}) {
  const handlers = { onJoin: vi.fn(), ...more };
  const flight = { handlers, done: false };
  character.fly(stage, dim, req, handlers).then(() => {
    flight.done = true;
  });
  return flight;
}

// Advances frame by frame until `ready()` holds; gives the time it took.
export async function advanceUntil(ready, limitMs = 1000000) {
  let elapsed = 0;
  while (!ready()) {
    if (elapsed > limitMs) throw new Error('condition never reached');
    await advance(FRAME_MS);
    elapsed += FRAME_MS;
  }
  return elapsed;
}

// The translate (and rotation, when there is one) of an element's transform.
export function position(element) {
  const m = /translate\((-?[\d.e+-]+)px, (-?[\d.e+-]+)px\)(?: rotate\((-?[\d.e+-]+)deg\))?/.exec(element.style.transform);
  if (!m) throw new Error(`no translate in "${element.style.transform}"`);
  return { x: Number(m[1]), y: Number(m[2]), angle: m[3] === undefined ? undefined : Number(m[3]) };
}

export const px = (value) => Number(String(value).replace(/px$/, ''));

// The stage holds nothing but the given short-lived effects, and the dim
// layer has none of the classes a flight sets.
export function expectLeftAsFound({ stage, dim }, effectClass) {
  const left = [...stage.children].filter((c) => !c.classList.contains(effectClass));
  expect(left).toEqual([]);
  expect([...dim.classList]).toEqual([]);
}
