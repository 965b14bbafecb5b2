import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeHost } from './fake-host.js';
import { freshOverlayPage, startOverlayOn } from './overlay-page.js';
import { visiblePart } from '../src/overlay/screens.js';

const T0 = Date.UTC(2026, 2, 2, 9, 0, 0);
const LINK = 'https://meet.google.com/abc-defg-hij';
// A primary monitor with a smaller one left of it, lower down: the window
// spans both, the primary at x 1280.
const SCREENS = [
  { x: 1280, y: 0, w: 1600, h: 900, primary: true },
  { x: 0, y: 100, w: 1280, h: 800, primary: false },
];
const PRIMARY = { width: 1600, height: 900 };
const SPAN = { width: 2880, height: 900 };

let stage;
let dim;
let time;

function setView({ width, height }) {
  window.happyDOM.setViewport({ width, height });
  window.dispatchEvent(new Event('resize'));
}

beforeEach(() => {
  ({ time, stage, dim } = freshOverlayPage(T0));
  setView(PRIMARY);
});
afterEach(() => {
  vi.restoreAllMocks();
});

// The host, with the settings' `allScreens` as given (absent when
// undefined); it resizes the view as the real one resizes the window.
function startHost(allScreens) {
  const host = installFakeHost({
    store: {
      settings: {
        calendars: [],
        reminders: [10, 5, 1],
        soundEnabled: true,
        escalationEnabled: true,
        speedFactor: 1,
        ...(allScreens !== undefined && { allScreens }),
      },
    },
  });
  host.handle('set_flight_active', ({ active, allScreens: all }) => {
    if (!active) {
      setView(PRIMARY);
      return null;
    }
    if (!all) return null;
    setView(SPAN);
    return { screens: SCREENS };
  });
  return host;
}

// Stand-ins that record where and with what each flight flies.
function standIn(ms = 3000) {
  const flights = [];
  const character = {
    fly: vi.fn(async (flightStage, flightDim, request, handlers) => {
      flights.push({ stage: flightStage, dim: flightDim, request, handlers });
      await new Promise((resolve) => {
        time.clock.setTimeout(resolve, ms);
        handlers.signal.addEventListener('abort', resolve);
      });
    }),
  };
  return { flights, characters: new Map([['ufo', character]]) };
}

const startOverlay = (flightCharacters) => startOverlayOn({ stage, dim, time }, flightCharacters);

const request = (stageName) => ({
  event: { id: 'm1', title: 'Sprint review', start: T0 + 60000, link: LINK },
  stage: stageName,
  soundEnabled: true,
  speedFactor: 1,
});

describe('the setting off', () => {
  test.each([
    ['absent, as in an old record', undefined],
    ['false', false],
    ['not a boolean', 'true'],
  ])('%s: one flight over the primary monitor, as always', async (_, allScreens) => {
    const host = startHost(allScreens);
    const { flights, characters } = standIn();
    const overlay = await startOverlay(characters);
    overlay.runFlight('ufo', request('flyby'));
    await time.advance(100);
    expect(host.callsOf('set_flight_active')).toEqual([{ active: true }]);
    expect(flights.map((f) => [f.stage, f.dim])).toEqual([[stage, dim]]);
    expect(stage.querySelector('.screen')).toBeNull();
  });
});

describe('the setting on', () => {
  test('one flight per monitor at once, each on a stage of its monitor, sound on the primary alone', async () => {
    const host = startHost(true);
    const { flights, characters } = standIn();
    const overlay = await startOverlay(characters);
    overlay.runFlight('ufo', request('flyby'));
    await time.advance(100);

    expect(host.callsOf('set_flight_active')).toEqual([{ active: true, allScreens: true }]);
    expect(flights).toHaveLength(2);
    const layers = [...stage.querySelectorAll('.screen')];
    expect(layers.map((l) => [l.style.left, l.style.top, l.style.width, l.style.height])).toEqual([
      ['1280px', '0px', '1600px', '900px'],
      ['0px', '100px', '1280px', '800px'],
    ]);
    flights.forEach((flight, i) => {
      expect(flight.stage.parentElement).toBe(layers[i]);
      expect(flight.dim.parentElement).toBe(layers[i]);
      expect(flight.dim).not.toBe(dim);
    });
    expect(flights.map((f) => [f.stage.style.width, f.stage.style.height])).toEqual([
      ['1600px', '900px'],
      ['1280px', '800px'],
    ]);
    expect(flights.map((f) => f.request.soundEnabled)).toEqual([true, false]);
    expect(flights[0].handlers).toBe(flights[1].handlers);

    await time.advance(3000);
    expect(overlay.flying).toBe(false);
    expect(stage.children).toHaveLength(0);
    expect(host.callsOf('set_flight_active').at(-1)).toEqual({ active: false });
  });

  test('the first flight to end ends the others; the watchdog ends them all', async () => {
    startHost(true);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { flights, characters } = standIn(Infinity);
    const overlay = await startOverlay(characters);
    overlay.runFlight('ufo', request('flyby'));
    await time.advance(125000 + 15000 + 100);
    expect(overlay.flying).toBe(false);
    expect(flights.every((f) => f.handlers.signal.aborted)).toBe(true);
    expect(errors).toHaveBeenCalledWith('Volo interrotto: non è finito in tempo');
  });

  test('a final alarm dims every monitor and shows a card on each; a join on the second opens the link once and ends it everywhere', async () => {
    const host = startHost(true);
    const overlay = await startOverlay();
    const flight = overlay.runFlight('ufo', request('abduction'));
    await time.advance(2500);

    const layers = [...stage.querySelectorAll('.screen')];
    expect(layers).toHaveLength(2);
    for (const layer of layers) {
      expect(layer.querySelector('.screen-dim').classList.contains('on')).toBe(true);
      expect(layer.querySelectorAll('.abduct-card')).toHaveLength(1);
    }
    expect(dim.classList.contains('on')).toBe(false);
    // Each card stands at the middle of its own monitor.
    expect(layers.map((l) => l.querySelector('.abduct-card').style.left)).toEqual(['800px', '640px']);

    const joins = layers.map((l) => l.querySelector('.join'));
    joins[1].click();
    joins[0].click();
    await flight;
    expect(host.callsOf('opener.open_url')).toEqual([{ url: LINK }]);
    expect(stage.children).toHaveLength(0);
    expect(overlay.flying).toBe(false);
  });

  test('each crossing starts just right of its own monitor', async () => {
    startHost(true);
    const overlay = await startOverlay();
    overlay.runFlight('ufo', request('flyby'));
    await time.advance(1); // before the first frame
    const starts = [...stage.querySelectorAll('.convoy')].map((c) => c.style.transform);
    expect(starts).toHaveLength(2);
    expect(starts[0]).toBe('translate(1680px, 144px)');
    expect(starts[1]).toBe('translate(1360px, 128px)');
  });
});

describe('visiblePart', () => {
  const box = (left, top, width, height) => ({ left, top, width, height, right: left + width, bottom: top + height });

  test.each([
    ['inside its monitor: whole', box(100, 50, 200, 40), { x: 100, y: 50, w: 200, h: 40 }],
    ['across the right edge: cut there', box(1500, 50, 300, 40), { x: 1500, y: 50, w: 100, h: 40 }],
    ['wholly on the monitor beside: nothing', box(1700, 50, 300, 40), null],
  ])('an element %s', (_, elementBox, part) => {
    document.body.innerHTML = '<div class="screen"><div class="screen-stage"><div class="clickable"></div></div></div>';
    document.querySelector('.screen').getBoundingClientRect = () => box(0, 0, 1600, 900);
    expect(visiblePart(document.querySelector('.clickable'), elementBox)).toEqual(part);
  });

  test('outside a monitor layer the box is kept as it is', () => {
    document.body.innerHTML = '<div id="stage"><div class="clickable"></div></div>';
    expect(visiblePart(document.querySelector('.clickable'), box(-5, 2, 0, 3))).toEqual({ x: -5, y: 2, w: 0, h: 3 });
  });
});
