// Shared set-up for the character tests: a page with #dim and #stage at a
// known viewport, fake timers and animation frames (one every 16 ms),
// and a way to start a flight and see when it has ended.
import { afterEach, beforeEach, expect, vi } from 'vitest';

export const NOW = Date.UTC(2026, 2, 2, 9, 0, 0);
export const W = 1024;
export const H = 768;
export const LINK = 'https://meet.google.com/abc-defg-hij';
export const FRAME_MS = 16;

export function setUpPage({ width = W, height = H } = {}) {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  // Frames exactly 16 ms after they are asked for, stamped with the fake
  // clock's performance.now(), so that frame times are the same in every test.
  vi.stubGlobal('requestAnimationFrame', (callback) => setTimeout(() => callback(performance.now()), FRAME_MS));
  vi.stubGlobal('cancelAnimationFrame', (id) => clearTimeout(id));
  window.happyDOM.setViewport({ width, height });
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
  return { stage: document.getElementById('stage'), dim: document.getElementById('dim') };
}

export function tearDownPage() {
  vi.useRealTimers();
  vi.unstubAllGlobals();
}

// Gives every test of the calling file a fresh page (with the mocks' calls
// cleared) and takes it down after. The returned page always holds the
// current #stage and #dim, also when a test sets up a page of its own.
export function pagePerTest() {
  beforeEach(() => {
    vi.clearAllMocks();
    setUpPage();
  });
  afterEach(tearDownPage);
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
export function startFlight(character, { stage, dim }, req) {
  const handlers = { onJoin: vi.fn() };
  const flight = { handlers, done: false };
  character.fly(stage, dim, req, handlers).then(() => {
    flight.done = true;
  });
  return flight;
}

export const advance = (ms) => vi.advanceTimersByTimeAsync(ms);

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
