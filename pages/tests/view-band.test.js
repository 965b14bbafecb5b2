import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeHost } from './fake-host.js';
import { fakeTime } from './fake-time.js';
import { bandAround, RESIZE_WAIT_MS, RESTING_VIEW_HEIGHT_PX } from '../src/overlay/view-band.js';
import { createFlightRunner } from '../src/overlay/flight-runner.js';
import { frameLoop } from '../src/overlay/characters/kit.js';
import { addScreenLayers } from '../src/overlay/screens.js';
import { UfoCharacter } from '../src/overlay/characters/ufo.js';
import { TrainCharacter } from '../src/overlay/characters/train.js';
import { CatCharacter } from '../src/overlay/characters/cat.js';
import { SnailCharacter } from '../src/overlay/characters/snail.js';
import { PlaneCharacter } from '../src/overlay/characters/plane.js';

const SCREEN_H = 900;

let stage;
let time;

// Lays `el` out at a fixed box, as the browser would.
function placed(el, top, height, width = 200) {
  el.getBoundingClientRect = () => ({ top, bottom: top + height, left: 0, width, height });
  return el;
}

function setViewHeight(height) {
  Object.defineProperty(window, 'innerHeight', { value: height, configurable: true });
  window.dispatchEvent(new Event('resize'));
}

beforeEach(() => {
  time = fakeTime(0);
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
  stage = document.getElementById('stage');
  Object.defineProperty(window, 'innerHeight', { value: SCREEN_H, configurable: true });
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('bandAround', () => {
  test.each([
    ['one element, with the margin above and below', [[144, 100]], { top: 24, height: 340 }],
    ['several elements: their union', [[300, 50], [200, 20]], { top: 80, height: 390 }],
    ['cut at the screen top and bottom', [[700, 150]], { top: 580, height: 320 }],
    ['cut at the screen top', [[30, 60]], { top: 0, height: 210 }],
    ['fractions round outwards', [[144.5, 99.6]], { top: 24, height: 341 }],
    ['nothing laid out', [], null],
    ['almost the whole screen is not worth it', [[100, 600]], null],
  ])('%s', (_, boxes, band) => {
    for (const [top, height] of boxes) stage.append(placed(document.createElement('div'), top, height));
    // An element with no box (an empty wrapper) does not count.
    stage.append(placed(document.createElement('span'), 5, 0, 0));
    expect(bandAround(stage, SCREEN_H)).toEqual(band);
  });

  test('counts nested elements that overflow their parent', () => {
    const parent = placed(document.createElement('div'), 400, 20);
    parent.append(placed(document.createElement('div'), 380, 80));
    stage.append(parent);
    expect(bandAround(stage, SCREEN_H, 0)).toEqual({ top: 380, height: 80 });
  });

  test('on every monitor, only what flies counts: not the layers, nor the stars of their dim layers', () => {
    const screens = [{ x: 0, y: 0, w: 1600, h: SCREEN_H, primary: true }, { x: 1600, y: 0, w: 1600, h: SCREEN_H }];
    const layers = addScreenLayers(stage, screens);
    for (const el of stage.querySelectorAll('.screen-layer')) placed(el, 0, SCREEN_H, 1600);
    const stars = stage.querySelectorAll('.dim-star');
    expect(stars.length).toBeGreaterThan(0);
    // Where the stars stand: from 10% to 60% of the screen's height.
    stars.forEach((star, i) => placed(star, 88 + (i % 2) * 450, 4, 4));
    layers[1].stage.append(placed(document.createElement('div'), 144, 100));
    expect(bandAround(stage, SCREEN_H)).toEqual({ top: 24, height: 340 });
  });
});

describe('a crossing in its band', () => {
  // A host whose view takes the band asked for, or the whole screen again
  // when a flight starts, as the real one does.
  // With `rests`, it cuts the view to its resting row as each flight ends.
  function hostWithView({ refuseBand = false, rests = false } = {}) {
    const host = installFakeHost();
    host.handle('set_flight_active', ({ active }) => {
      if (active && window.innerHeight !== SCREEN_H) time.clock.setTimeout(() => setViewHeight(SCREEN_H), 30);
      if (!active && rests) time.clock.setTimeout(() => setViewHeight(RESTING_VIEW_HEIGHT_PX), 30);
      return null;
    });
    host.handle('set_view_band', ({ height }) => {
      if (refuseBand) throw 'invalid args';
      time.clock.setTimeout(() => setViewHeight(height), 30);
      return null;
    });
    return host;
  }

  // A character that shows a clickable element at `top` and records what it
  // sees when it starts and while it flies.
  function character(top, seen) {
    return {
      fly: async () => {
        seen.push({ at: 'start', viewHeight: window.innerHeight, transform: stage.style.transform });
        const body = placed(document.createElement('div'), top, 100);
        body.className = 'clickable';
        stage.append(body);
        await new Promise((resolve) => time.clock.setTimeout(resolve, 1000));
        seen.push({ at: 'flying', visibility: stage.style.visibility, transform: stage.style.transform });
        body.remove();
      },
    };
  }

  const runner = (characters) => createFlightRunner({ stage, dim: null, characters, clock: time.clock });

  test('the view takes the band, the stage moves up by its top and click areas stay in window coordinates', async () => {
    const host = hostWithView();
    const seen = [];
    const run = runner(new Map([['ufo', character(144, seen)]])).run('ufo', { stage: 'flyby' });
    await time.advance(10);
    // Hidden until the view has its band.
    expect(stage.style.visibility).toBe('hidden');
    await time.advance(50);
    expect(host.callsOf('set_view_band')).toEqual([{ top: 24, height: 340 }]);
    expect(stage.style.visibility).toBe('');
    expect(stage.style.transform).toBe('translateY(-24px)');
    expect(stage.classList.contains('banded')).toBe(true);
    expect(stage.style.height).toBe(`${SCREEN_H}px`);
    await time.advance(200);
    const rects = host.callsOf('set_click_rects').at(-1).rects;
    expect(rects).toEqual([{ x: 0, y: 144 + 24, w: 200, h: 100 }]);
    await time.advance(1000);
    await run;
    expect(seen.at(-1)).toEqual({ at: 'flying', visibility: '', transform: 'translateY(-24px)' });
  });

  test.each([
    ['its own margin', 60, { top: 84, height: 220 }],
    ['the default margin', undefined, { top: 24, height: 340 }],
  ])('a character that says how much room its crossing needs gets a band with %s', async (_, margin, band) => {
    const host = hostWithView();
    const seen = [];
    const run = runner(new Map([['ufo', { ...character(144, seen), bandMarginPx: margin }]])).run('ufo', { stage: 'flyby' });
    await time.advance(2000);
    await run;
    expect(host.callsOf('set_view_band')).toEqual([band]);
  });

  // A band at the very top moves the stage by nothing, but the view is cut all the same.
  test.each([144, 10])('after a crossing at %i px the next flight starts in the whole view, and a final alarm keeps it', async (top) => {
    const host = hostWithView();
    const seen = [];
    const r = runner(new Map([['ufo', character(top, seen)]]));
    const first = r.run('ufo', { stage: 'flyby' });
    await time.advance(2000);
    await first;
    const second = r.run('ufo', { stage: 'abduction' });
    await time.advance(2000);
    await second;
    expect(seen[2]).toEqual({ at: 'start', viewHeight: SCREEN_H, transform: '' });
    expect(host.callsOf('set_view_band')).toHaveLength(1);
    expect(stage.classList.contains('banded')).toBe(false);
  });

  // Between flights the view rests in one row: a flight lays its first frame
  // out only once the view is whole again, so that its band is measured on
  // the whole screen, and a final alarm covers it.
  test('after the view has rested between flights, a crossing gets its band and a final alarm the whole view', async () => {
    const host = hostWithView({ rests: true });
    const seen = [];
    const r = runner(new Map([['ufo', character(144, seen)]]));
    for (const name of ['abduction', 'flyby', 'abduction']) {
      const run = r.run('ufo', { stage: name });
      await time.advance(2000);
      await run;
      expect(window.innerHeight).toBe(RESTING_VIEW_HEIGHT_PX);
    }
    expect(seen.filter((s) => s.at === 'start').map((s) => s.viewHeight)).toEqual([SCREEN_H, SCREEN_H, SCREEN_H]);
    expect(host.callsOf('set_view_band')).toEqual([{ top: 24, height: 340 }]);
    expect(seen.at(-1)).toEqual({ at: 'flying', visibility: '', transform: '' });
  });

  // The snail ends every trip with its card over the dimmed screen: a band
  // cut from its first frame would cut the card and the dim layer off.
  test.each([
    [UfoCharacter, true, false],
    [TrainCharacter, true, false],
    [CatCharacter, true, false],
    [PlaneCharacter, true, false],
    [SnailCharacter, false, false],
  ])('%o stays in a band on a crossing: %s; at its final alarm: %s', (Kind, crossing, alarm) => {
    const real = new Kind();
    expect(['flyby', 'hover'].map((name) => real.staysInBand({ stage: name }))).toEqual([crossing, crossing]);
    expect(real.staysInBand({ stage: 'abduction' })).toBe(alarm);
  });

  test('a flight that does not stay in a band has the whole view', async () => {
    const host = hostWithView();
    const seen = [];
    const run = runner(new Map([['snail', { ...character(700, seen), staysInBand: () => false }]])).run('snail', { stage: 'flyby' });
    await time.advance(2000);
    await run;
    expect(host.callsOf('set_view_band')).toEqual([]);
    expect(seen.at(-1)).toEqual({ at: 'flying', visibility: '', transform: '' });
  });

  test('a refused band flies in the whole view, and a view that never resizes holds the flight back only briefly', async () => {
    for (const refuseBand of [true, false]) {
      const host = hostWithView({ refuseBand });
      if (!refuseBand) host.handle('set_view_band', () => null); // accepted, never resized
      const seen = [];
      const run = runner(new Map([['ufo', character(144, seen)]])).run('ufo', { stage: 'hover' });
      await time.advance(refuseBand ? 10 : RESIZE_WAIT_MS + 10);
      expect(stage.style.visibility).toBe('');
      expect(stage.style.transform).toBe('');
      await time.advance(2000);
      await run;
      expect(seen.at(-1).transform).toBe('');
    }
  });
});

describe('frameLoop', () => {
  test.each([
    ['every frame without a cap', undefined, [0, 16, 32, 48, 64, 80, 96]],
    ['every other 16 ms frame at 30 frames/s', 1000 / 30, [0, 32, 64, 96]],
  ])('%s', async (_, minIntervalMs, steps) => {
    const seenAt = [];
    const frames = { ...time.frames, minIntervalMs };
    const stop = frameLoop(frames, (e) => seenAt.push(e));
    await time.advance(16 * 7);
    stop();
    expect(seenAt).toEqual(steps.map((e) => e + 16));
  });
});
