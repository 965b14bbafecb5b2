import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeHost } from './fake-host.js';
import { fakeTime } from './fake-time.js';
import { createOverlay } from '../src/overlay/flights.js';
import { clockTime } from '../src/overlay/day-agenda.js';

const T0 = Date.UTC(2026, 2, 2, 9, 0, 0);
const MIN = 60000;
const LINK = 'https://meet.google.com/abc-defg-hij';

let stage;
let dim;
let time; // the clock and frames the overlay runs on, from T0 unless a test restarts it
let log; // every flight flown by a stand-in character, in order

beforeEach(() => {
  time = fakeTime(T0);
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
  stage = document.getElementById('stage');
  dim = document.getElementById('dim');
  log = [];
});
afterEach(() => {
  vi.restoreAllMocks();
});

const advance = (ms) => time.advance(ms);
const now = () => time.clock.now();
const stayFor = (ms) => new Promise((resolve) => time.clock.setTimeout(resolve, ms));
const meeting = (id, start, more = {}) => ({ id, title: `Riunione ${id}`, start, link: LINK, ...more });
const calendar = (name, url, character = 'ufo', more = {}) => ({
  id: `cal-${name}`,
  name,
  icalUrl: url,
  character,
  enabled: true,
  ...more,
});

// The host, with feeds by URL: a list of meetings, or a text to reject with.
// A feed's text is its meetings as JSON, and parse_events reads it back.
function startHost({ calendars = [], feeds = {}, ...settings } = {}) {
  const host = installFakeHost({
    store: {
      settings: {
        calendars,
        reminders: [10, 5, 1],
        soundEnabled: false,
        escalationEnabled: true,
        speedFactor: 1,
        ...settings,
      },
    },
  });
  host.handle('fetch_ical', ({ url }) => {
    if (typeof feeds[url] === 'string') throw feeds[url];
    return JSON.stringify(feeds[url] ?? []);
  });
  host.handle('parse_events', ({ text, from, to }) => ({
    events: JSON.parse(text)
      .filter((e) => e.start >= from && e.start <= to)
      .sort((a, b) => a.start - b.start),
    lost: { count: 0 },
  }));
  return host;
}

// Stand-ins for the characters: each records its flights and stays on
// screen for `ms`.
function standIns(ms = 2000, ids = ['ufo', 'cat', 'snail']) {
  return new Map(
    ids.map((id) => [
      id,
      {
        fly: vi.fn(async (stageEl, dimEl, request, handlers) => {
          log.push({ character: id, at: now(), request, handlers });
          await stayFor(ms);
        }),
      },
    ]),
  );
}

// An overlay on the test's clock, with the given characters or the real ones.
const overlayWith = (flightCharacters) =>
  createOverlay({ stage, dim, clock: time.clock, frames: time.frames, ...(flightCharacters && { flightCharacters }) });

async function startOverlay(flightCharacters = standIns()) {
  const overlay = overlayWith(flightCharacters);
  await overlay.start();
  return overlay;
}

describe('reminders', () => {
  test.each([
    [true, ['flyby', 'hover', 'abduction']],
    [false, ['flyby', 'flyby', 'flyby']],
  ])('with escalation %s one meeting flies at 10, 5 and 1 minutes as %o', async (escalationEnabled, stages) => {
    const start = T0 + 15 * MIN;
    const later = [1, 2, 3, 4].map((h) => meeting(`later-${h}`, start + h * 3600000, { link: null }));
    startHost({
      escalationEnabled,
      soundEnabled: true,
      speedFactor: 1.4,
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [...later.reverse(), meeting('m1', start)] },
    });
    await startOverlay();
    await advance(15 * MIN);

    expect(log.map((f) => f.request.stage)).toEqual(stages);
    [10, 5, 1].forEach((minutes, i) => {
      const late = log[i].at - (start - minutes * MIN);
      expect(late).toBeGreaterThanOrEqual(0);
      expect(late).toBeLessThanOrEqual(5000);
    });
    const { request } = log[0];
    expect(request.event).toEqual({ ...meeting('m1', start), character: 'ufo', calendar: 'cal-Lavoro' });
    expect(request.soundEnabled).toBe(true);
    expect(request.speedFactor).toBe(1.4);
    expect(request.agenda.map((e) => e.id)).toEqual(['later-1', 'later-2', 'later-3']);
  });

  test.each([
    ['page start', 30000, 1],
    ['page start', 60000, 0],
    ['settings change', 30000, 1],
    ['settings change', 60000, 0],
  ])('on %s %i ms after a due time the reminder flies %i times', async (when, lateness, flights) => {
    const due = T0 + 2 * MIN;
    const settings = { reminders: [10], calendars: [calendar('Lavoro', 'https://cal/a')] };
    const feeds = { 'https://cal/a': [meeting('m1', due + 10 * MIN)] };
    if (when === 'page start') {
      time = fakeTime(due + lateness);
      startHost({ ...settings, feeds });
      await startOverlay();
    } else {
      const host = startHost({ reminders: [10], feeds });
      await startOverlay();
      await advance(due + lateness - T0);
      await host.invoke('store.set', {
        path: 'settings.json',
        key: 'settings',
        value: { ...settings, escalationEnabled: true, soundEnabled: false, speedFactor: 1 },
      });
      host.dispatch('settings-changed', null);
    }
    await advance(60000);
    expect(log).toHaveLength(flights);
  });

  test.each([
    ['ends inside the second window', 10000, ['m1', 'm2']],
    ['outlasts the second window', 90000, ['m1']],
  ])('two reminders due in the same minute: when the first flight %s', async (_, flightMs, flown) => {
    // Both fall due between two passes; the first pass flies m1 only.
    const start = T0 + 12 * MIN + 1000;
    startHost({
      reminders: [10],
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('m2', start + 2000), meeting('m1', start)] },
    });
    await startOverlay(standIns(flightMs));
    await advance(5 * MIN);
    expect(log.map((f) => f.request.event.id)).toEqual(flown);
    if (flown.length === 2) expect(log[1].at).toBeLessThan(start + 2000 - 10 * MIN + 60000);
  });

  test('a shown reminder is not shown again after a refresh, until more than 1000 keys were kept', async () => {
    const start = T0 + 10 * MIN + 1000;
    startHost({
      reminders: [10],
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('m1', start)] },
    });
    const overlay = await startOverlay(standIns(100));
    await advance(10000);
    expect(log).toHaveLength(1);
    expect([...overlay.firedKeys]).toEqual(['m1@10']);
    await overlay.refreshEvents();
    for (let i = 0; i < 999; i += 1) overlay.firedKeys.add(`old-${i}@10`);
    overlay.checkReminders(); // 1000 keys: kept
    await advance(0);
    expect(log).toHaveLength(1);
    overlay.firedKeys.add('one-more@10');
    overlay.checkReminders(); // 1001 keys: emptied, and the open reminder shows again
    await advance(0);
    expect(log).toHaveLength(2);
    expect([...overlay.firedKeys]).toEqual(['m1@10']);
  });

  test('nothing to download: no fetch, no events, no reminder', async () => {
    const host = startHost({
      calendars: [calendar('Spento', 'https://cal/off', 'ufo', { enabled: false }), calendar('Vuoto', '')],
    });
    const overlay = await startOverlay();
    await advance(3 * MIN);
    expect(host.callsOf('fetch_ical')).toEqual([]);
    expect(overlay.upcomingEvents).toEqual([]);
    expect(log).toEqual([]);
  });
});

describe('a reload of the page', () => {
  const noneHeld = { snoozes: {}, pausedUntil: null };

  // The page dies at `diesAt` and comes back at `backAt` with what the host
  // kept: the last state it saved. Its old timers never run again.
  async function reloadPage(host, diesAt, backAt) {
    await advance(diesAt - now());
    const kept = host.callsOf('save_scheduler_state').at(-1)?.state ?? null;
    time = fakeTime(backAt);
    host.handle('load_scheduler_state', () => kept);
    return startOverlay();
  }

  test('shows no reminder twice, and still shows one that fell due while it was gone', async () => {
    const start = T0 + 12 * MIN;
    const host = startHost({
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('m1', start)] },
    });
    await startOverlay();
    // The 10-minute reminder flies at 2:00; the page dies half a minute later,
    // inside that reminder's minute.
    await reloadPage(host, T0 + 2.5 * MIN, T0 + 2.5 * MIN);
    await advance(1.5 * MIN);
    expect(log.map((f) => f.request.stage)).toEqual(['flyby']);
    // Gone from 4:00 to 7:30: the 5-minute reminder, due at 7:00, still flies.
    await reloadPage(host, T0 + 4 * MIN, T0 + 7.5 * MIN);
    await advance(10000);
    expect(log.map((f) => f.request.stage)).toEqual(['flyby', 'hover']);
    expect(log[1].at - (start - 5 * MIN)).toBeLessThan(60000);
  });

  test('a snoozed alarm and a pause outlive a reload of the page', async () => {
    const start = T0 + 90000;
    const host = startHost({
      reminders: [1],
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('m1', start)] },
    });
    await startOverlay();
    await advance(35000);
    expect(log.map((f) => f.request.stage)).toEqual(['abduction']);
    log[0].handlers.onSnooze();
    // Gone from 0:40 to 0:50: the alarm still comes back at the start.
    await reloadPage(host, T0 + 40000, T0 + 50000);
    await advance(start + 5000 - now());
    expect(log.map((f) => f.request.event.id)).toEqual(['m1', 'm1']);
    expect(log[1].at).toBeGreaterThanOrEqual(start);

    host.dispatch('pause-reminders', null);
    const pausedUntil = now() + 3600000;
    const reloaded = await reloadPage(host, now() + 1000, now() + 2000);
    expect(reloaded.holds.pausedUntil).toBe(pausedUntil);
  });

  test('each shown reminder is saved at once, with the time the next one falls due', async () => {
    const start = T0 + 12 * MIN;
    const host = startHost({
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('m1', start)] },
    });
    await startOverlay();
    expect(host.callsOf('save_scheduler_state').at(-1)).toEqual({
      state: { firedKeys: [], holds: noneHeld, held: [] },
      nextDueAt: start - 10 * MIN,
    });
    await advance(2 * MIN + 5000);
    expect(host.callsOf('save_scheduler_state').at(-1)).toEqual({
      state: { firedKeys: ['m1@10'], holds: noneHeld, held: [] },
      nextDueAt: start - 5 * MIN,
    });
    await advance(10 * MIN);
    expect(host.callsOf('save_scheduler_state').at(-1)).toEqual({
      state: { firedKeys: ['m1@10', 'm1@5', 'm1@1'], holds: noneHeld, held: [] },
      nextDueAt: null,
    });
  });

  test('a state it cannot read, or none, starts with no reminder shown', async () => {
    for (const kept of [null, { firedKeys: 'm1@10' }, { firedKeys: [7, null] }, 'text']) {
      const start = now() + 10 * MIN + 1000;
      const host = startHost({
        reminders: [10],
        calendars: [calendar('Lavoro', 'https://cal/a')],
        feeds: { 'https://cal/a': [meeting('m1', start)] },
      });
      host.handle('load_scheduler_state', () => kept);
      log = [];
      await startOverlay();
      await advance(10000);
      expect(log, JSON.stringify(kept)).toHaveLength(1);
    }
  });
});

describe('refreshEvents', () => {
  test('merges the enabled calendars in their order, first character wins, stable by start', async () => {
    const host = startHost({
      calendars: [
        calendar('Gatti', 'https://cal/a', 'cat'),
        calendar('Spento', 'https://cal/b', 'snail', { enabled: false }),
        calendar('Treni', 'https://cal/c', 'train'),
      ],
      feeds: {
        'https://cal/a': [meeting('x', T0 + 3 * MIN), meeting('y', T0 + 2 * MIN)],
        'https://cal/b': [meeting('b', T0 + MIN)],
        'https://cal/c': [meeting('x', T0 + 3 * MIN), meeting('z', T0 + 2 * MIN), meeting('old', T0 - 2 * MIN)],
      },
    });
    const overlay = await startOverlay();
    expect(overlay.upcomingEvents.map((e) => [e.id, e.character])).toEqual([
      ['y', 'cat'],
      ['z', 'train'],
      ['x', 'cat'],
    ]);
    expect(host.callsOf('fetch_ical')).toEqual([{ url: 'https://cal/a' }, { url: 'https://cal/c' }]);
    for (const { from, to } of host.callsOf('parse_events')) expect([from, to]).toEqual([T0 - 60000, T0 + 86400000]);
  });

  test('the calendar listed first decides the character that flies; an unknown one flies the UFO', async () => {
    const start = T0 + 10 * MIN + 2000;
    startHost({
      reminders: [10],
      calendars: [
        calendar('Gatti', 'https://cal/a', 'cat'),
        calendar('Dischi', 'https://cal/b', 'ufo'),
        calendar('Treni', 'https://cal/c', 'train'),
      ],
      feeds: {
        'https://cal/a': [meeting('shared', start)],
        'https://cal/b': [meeting('shared', start), meeting('own', start + 5 * MIN)],
        'https://cal/c': [meeting('rail', start + 10 * MIN)],
      },
    });
    await startOverlay(standIns(1000, ['ufo', 'cat']));
    await advance(11 * MIN);
    expect(log.map((f) => [f.request.event.id, f.request.event.character, f.character])).toEqual([
      ['shared', 'cat', 'cat'],
      ['own', 'ufo', 'ufo'],
      ['rail', 'train', 'ufo'],
    ]);
  });

  test.each([
    ['download', { fetch: 'HTTP 404' }, 'HTTP 404'],
    ['parsing', { parse: 'feed illeggibile' }, 'feed illeggibile'],
  ])('a calendar whose %s fails logs its line; the others still fly', async (_, failure, error) => {
    const start = T0 + 10 * MIN + 2000;
    const host = startHost({
      reminders: [10],
      calendars: [calendar('Rotto', 'https://cal/bad'), calendar('Buono', 'https://cal/good', 'cat')],
      feeds: {
        'https://cal/bad': failure.fetch ?? [meeting('lost', start)],
        'https://cal/good': [meeting('ok', start)],
      },
    });
    if (failure.parse) {
      host.handle('parse_events', ({ text }) => {
        if (text.includes('lost')) throw failure.parse;
        return { events: JSON.parse(text), lost: { count: 0 } };
      });
    }
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await startOverlay();
    expect(errors).toHaveBeenCalledWith('Aggiornamento calendario «Rotto» fallito', error);
    await advance(10000);
    expect(log.map((f) => [f.request.event.id, f.character])).toEqual([['ok', 'cat']]);
  });

  test('a calendar that lost unreadable events says so once per refresh; its other events fly', async () => {
    const start = T0 + 10 * MIN + 2000;
    const host = startHost({
      reminders: [10],
      calendars: [calendar('Misto', 'https://cal/mixed'), calendar('Buono', 'https://cal/good', 'cat')],
      feeds: { 'https://cal/mixed': [meeting('read', start)], 'https://cal/good': [] },
    });
    host.handle('parse_events', ({ text }) => {
      const events = JSON.parse(text);
      const lost = events.length > 0 ? { count: 2, line: 41, reason: 'parametro senza valore' } : { count: 0 };
      return { events, lost };
    });
    const warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await startOverlay();
    const line = 'Calendario «Misto»: 2 eventi illeggibili ignorati (riga 41: parametro senza valore)';
    expect(warnings.mock.calls).toEqual([[line]]);
    await advance(2 * MIN);
    expect(warnings.mock.calls).toEqual([[line], [line]]);
    expect(log.map((f) => f.request.event.id)).toEqual(['read']);
  });
});

describe('flight runner', () => {
  test('the host sees flight on, a report every 120 ms, then no rectangles and flight off', async () => {
    const host = startHost();
    const box = { left: 10.5, top: 20.25, width: 300, height: 40.5 };
    const button = {
      fly: async (stageEl) => {
        const el = document.createElement('div');
        el.className = 'clickable';
        el.getBoundingClientRect = () => box;
        stageEl.append(el);
        await stayFor(500);
        el.remove();
      },
    };
    const overlay = await startOverlay(new Map([['ufo', button]]));
    const flight = overlay.runFlight('ufo', { event: meeting('m1', T0 + MIN), stage: 'flyby' });
    await advance(1000);
    await flight;

    const seen = host.calls
      .filter((c) => c.cmd === 'set_flight_active' || c.cmd === 'set_click_rects')
      .map((c) => c.args);
    const rect = { x: 10.5, y: 20.25, w: 300, h: 40.5 };
    expect(seen).toEqual([
      { active: true },
      { rects: [rect] },
      { rects: [rect] },
      { rects: [rect] },
      { rects: [rect] },
      { rects: [] },
      { active: false },
    ]);
    expect(overlay.flying).toBe(false);
  });

  test.each([
    ['set_flight_active true is refused', { startFails: true }, ['second']],
    ['the character fails', { flyFails: true }, ['first', 'second']],
    ['the final set_click_rects is refused', { clearFails: true }, ['first', 'second']],
    ['set_flight_active false is refused', { stopFails: true }, ['first', 'second']],
  ])('when %s the page can still fly afterwards', async (_, fault, flown) => {
    const host = startHost();
    let faulty = true;
    host.handle('set_flight_active', ({ active }) => {
      if (faulty && ((active && fault.startFails) || (!active && fault.stopFails))) throw 'rifiutato';
      return null;
    });
    host.handle('set_click_rects', ({ rects }) => {
      if (faulty && rects.length === 0 && fault.clearFails) throw 'rifiutato';
      return null;
    });
    const names = [];
    const character = {
      fly: async (stageEl, dimEl, request) => {
        names.push(request.event.id);
        if (fault.flyFails && request.event.id === 'first') throw new Error('broken');
      },
    };
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const overlay = await startOverlay(new Map([['ufo', character]]));

    await expect(overlay.runFlight('ufo', { event: meeting('first', T0), stage: 'flyby' })).resolves.toBeUndefined();
    expect(overlay.flying).toBe(false);
    expect(errors).toHaveBeenCalled();
    faulty = false;
    await overlay.runFlight('ufo', { event: meeting('second', T0), stage: 'flyby' });
    expect(names).toEqual(flown);
    // However the first flight ended, the host was told it was over.
    const ends = host.calls.filter((c) => c.cmd === 'set_click_rects' || c.args.active === false);
    expect(ends.map((c) => c.cmd)).toEqual([
      'set_click_rects',
      'set_flight_active',
      'set_click_rects',
      'set_flight_active',
    ]);
  });

  test('a flight opens its link at most once, however often its join is pressed; the next flight may again', async () => {
    const host = startHost({ calendars: [] });
    const character = {
      fly: async (stageEl, dimEl, request, handlers) => {
        handlers.onJoin(request.event.link);
        handlers.onJoin(request.event.link);
      },
    };
    const overlay = await startOverlay(new Map([['ufo', character]]));
    for (const id of ['first', 'second']) {
      await overlay.runFlight('ufo', { event: meeting(id, T0, { link: `https://meet.google.com/${id}` }), stage: 'abduction' });
    }
    expect(host.callsOf('opener.open_url')).toEqual([
      { url: 'https://meet.google.com/first' },
      { url: 'https://meet.google.com/second' },
    ]);
  });

  test('a real UFO flight: a click on the convoy opens the link and leaves stage and dim as they were', async () => {
    const host = startHost({ calendars: [] });
    const overlay = overlayWith();
    await overlay.start();
    host.dispatch('demo-flight', null);
    await advance(500);
    const convoy = stage.querySelector('.convoy');
    expect(convoy).not.toBeNull();
    convoy.click();
    await advance(100);
    expect(host.callsOf('opener.open_url')).toEqual([{ url: 'https://meet.google.com/' }]);
    expect(stage.innerHTML).toBe('');
    expect(dim.className).toBe('');
    expect(host.callsOf('set_flight_active').at(-1)).toEqual({ active: false });
    expect(overlay.flying).toBe(false);
  });
});

describe('a flight that never ends', () => {
  // Animation frames that never come, as in a view that stopped drawing.
  const frozenFrames = () => ({ request: () => 0, cancel: () => {}, now: () => now() });
  const never = { fly: () => new Promise(() => {}) };

  test.each([
    ['the UFO crossing', 'ufo', 'flyby', 5 * MIN, 9000],
    ['the train pausing', 'train', 'hover', 5 * MIN, 10000 + 3000],
    ['the cat at its final alarm', 'cat', 'abduction', MIN, 2200 + 3 * 450 + 120000],
    ['the snail on its way', 'snail', 'flyby', 20000, 20000 + 90000],
    ['a character that tells no time', 'never', 'flyby', 5 * MIN, 125000],
  ])('%s is ended by the runner 15 s after its longest time', { timeout: 20000 }, async (_, id, stageName, startIn, longest) => {
    const host = startHost();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const overlay = createOverlay({ stage, dim, clock: time.clock, frames: frozenFrames() });
    const characters = id === 'never' ? new Map([['never', never]]) : undefined;
    const runner = characters ? overlayWith(characters) : overlay;
    await runner.start();
    const flight = runner.runFlight(id, { event: meeting('m1', T0 + startIn), stage: stageName, speedFactor: 1 });

    await advance(longest + 14000);
    expect(runner.flying).toBe(true);
    await advance(2000);
    await flight;
    expect(runner.flying).toBe(false);
    expect(stage.children).toHaveLength(0);
    expect(dim.className).toBe('');
    expect(host.callsOf('set_click_rects').at(-1)).toEqual({ rects: [] });
    expect(host.callsOf('set_flight_active').at(-1)).toEqual({ active: false });
    expect(errors).toHaveBeenCalledWith('Volo interrotto: non è finito in tempo');

    // The next reminder flies again.
    runner.runFlight(id, { event: meeting('m2', T0 + 30 * MIN), stage: 'flyby' });
    await advance(100);
    expect(runner.flying).toBe(true);
  });

  test('a slower speed gives a crossing more time', async () => {
    startHost();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const overlay = createOverlay({ stage, dim, clock: time.clock, frames: frozenFrames() });
    await overlay.start();
    overlay.runFlight('ufo', { event: meeting('m1', T0 + 10 * MIN), stage: 'flyby', speedFactor: 1.4 });
    await advance(9000 * 1.4 + 14000);
    expect(overlay.flying).toBe(true);
    await advance(2000);
    expect(overlay.flying).toBe(false);
  });

  test('a flight that ends by itself leaves no timer behind', async () => {
    startHost();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const overlay = await startOverlay(standIns(2000));
    await Promise.all([overlay.runFlight('ufo', { event: meeting('m1', T0 + MIN), stage: 'flyby' }), advance(3000)]);
    const timers = time.timerCount();
    await advance(300000);
    expect(errors).not.toHaveBeenCalled();
    expect(time.timerCount()).toBe(timers);
  });
});

describe('demo flights', () => {
  test('cycle through the three stages; a snail demo flies once and moves the cycle on', async () => {
    const host = startHost({ speedFactor: 0.7 });
    const overlay = await startOverlay();
    const payloads = [null, undefined, { character: 'snail' }, {}, { character: 'cat' }, { character: null }];
    for (const payload of payloads) {
      host.dispatch('demo-flight', payload);
      await advance(5000);
    }
    const agenda = (at) => [
      { id: 'demo-a1', title: 'Review sprint', start: at + 3600000, link: null },
      { id: 'demo-a2', title: '1:1 con Tobia', start: at + 7200000, link: null },
    ];
    const expected = [
      ['ufo', 'flyby', 10 * MIN, true],
      ['ufo', 'hover', 5 * MIN, true],
      ['snail', 'flyby', 40000, false],
      ['ufo', 'flyby', 10 * MIN, true],
      ['cat', 'hover', 5 * MIN, true],
      ['ufo', 'abduction', 1 * MIN, true],
    ];
    expect(log).toHaveLength(expected.length);
    expected.forEach(([character, stageName, lead, hasAgenda], i) => {
      const { request, at } = log[i];
      expect(log[i].character).toBe(character);
      expect(request).toEqual({
        event: { id: `demo-${i + 1}`, title: 'Demo: standup con il team', start: at + lead, link: 'https://meet.google.com/' },
        stage: stageName,
        soundEnabled: false,
        speedFactor: 0.7,
        ...(hasAgenda ? { agenda: agenda(at) } : {}),
      });
    });
    expect(overlay.firedKeys.size).toBe(0);
  });

  test.each([
    { name: 'no calendar', calendars: [], character: 'ufo' },
    { name: 'an enabled calendar without a feed', calendars: [calendar('Gatti', '', 'cat')], character: 'cat' },
    {
      name: 'a disabled calendar first',
      calendars: [calendar('Off', 'https://x', 'snail', { enabled: false }), calendar('Gatti', '', 'cat')],
      character: 'cat',
    },
    { name: 'an enabled calendar without a character', calendars: [calendar('Senza', '', null)], character: 'ufo' },
  ])('with no character asked for and $name, the demo flies the $character', async ({ calendars, character }) => {
    const host = startHost({ calendars });
    await startOverlay();
    host.dispatch('demo-flight', null);
    await advance(0);
    expect(log.map((f) => f.character)).toEqual([character]);
  });

  test('a demo asked for during a flight only moves the counter on', async () => {
    const host = startHost();
    const overlay = await startOverlay(standIns(10000));
    host.dispatch('demo-flight', null);
    await advance(1000);
    host.dispatch('demo-flight', { character: 'cat' });
    await advance(10000);
    expect(log.map((f) => f.character)).toEqual(['ufo']);
    expect(overlay.demoCount).toBe(2);
    host.dispatch('demo-flight', null);
    await advance(0);
    expect(log.map((f) => f.request.stage)).toEqual(['flyby', 'abduction']);
  });
});

describe('downloads', () => {
  // fetch_ical answers for `slow` only when the test says so; the other
  // feeds answer at once.
  function hostWithSlowFeed(slow, settings) {
    const host = startHost(settings);
    const waiting = [];
    host.handle('fetch_ical', ({ url }) => {
      if (url !== slow) return JSON.stringify(settings.feeds[url] ?? []);
      return new Promise((resolve) => waiting.push(() => resolve(JSON.stringify(settings.feeds[url]))));
    });
    return { host, answerSlowFeed: () => waiting.splice(0).forEach((answer) => answer()) };
  }

  test('a feed that never answers holds back no other calendar, no reminder check and no page event', async () => {
    const start = T0 + 10 * MIN + 2000;
    const { host } = hostWithSlowFeed('https://cal/hung', {
      reminders: [10],
      calendars: [calendar('Appeso', 'https://cal/hung'), calendar('Buono', 'https://cal/good', 'cat')],
      feeds: { 'https://cal/good': [meeting('ok', start)] },
    });
    const overlay = overlayWith(standIns(1000));
    overlay.start(); // never ends: its first refresh waits for the hung feed
    await advance(0);
    expect(overlay.upcomingEvents.map((e) => [e.id, e.character])).toEqual([['ok', 'cat']]);

    await advance(10000);
    expect(log.map((f) => [f.request.event.id, f.character])).toEqual([['ok', 'cat']]);
    host.dispatch('demo-flight', { character: 'ufo' });
    await advance(2000);
    expect(log.map((f) => f.character)).toEqual(['cat', 'ufo']);
  });

  test('while a feed is still downloading, refreshes wait for it instead of asking again', async () => {
    const { host, answerSlowFeed } = hostWithSlowFeed('https://cal/slow', {
      calendars: [calendar('Lento', 'https://cal/slow'), calendar('Buono', 'https://cal/good', 'cat')],
      feeds: { 'https://cal/slow': [meeting('late', T0 + 60 * MIN)], 'https://cal/good': [meeting('ok', T0 + 30 * MIN)] },
    });
    const overlay = overlayWith(standIns());
    overlay.start();
    await advance(3 * 120000); // three timed refreshes
    host.dispatch('settings-changed', null);
    await advance(0);
    const fetched = (url) => host.callsOf('fetch_ical').filter((c) => c.url === url).length;
    expect(fetched('https://cal/slow')).toBe(1);
    expect(fetched('https://cal/good')).toBe(5);

    answerSlowFeed(); // every waiting refresh gets its events from the one download
    await advance(0);
    expect(overlay.upcomingEvents.map((e) => e.id)).toEqual(['ok', 'late']);
    await advance(120000);
    expect(fetched('https://cal/slow')).toBe(2);
  });

  test('a download that ends after its calendar was removed brings nothing back', async () => {
    const settings = {
      calendars: [calendar('Lento', 'https://cal/slow'), calendar('Buono', 'https://cal/good', 'cat')],
      feeds: { 'https://cal/slow': [meeting('late', T0 + 60 * MIN)], 'https://cal/good': [meeting('ok', T0 + 30 * MIN)] },
    };
    const { host, answerSlowFeed } = hostWithSlowFeed('https://cal/slow', settings);
    const overlay = overlayWith(standIns());
    overlay.start();
    await advance(0);
    await host.invoke('store.set', {
      path: 'settings.json',
      key: 'settings',
      value: { reminders: [10], calendars: [settings.calendars[1]] },
    });
    host.dispatch('settings-changed', null);
    await advance(0);
    answerSlowFeed();
    await advance(0);
    expect(overlay.upcomingEvents.map((e) => e.id)).toEqual(['ok']);
  });
});


describe('snooze', () => {
  // One meeting whose final alarm flies at once, from the first pass.
  const start = T0 + MIN + 5000;
  const finalAlarm = (more = {}) =>
    startHost({ reminders: [1], calendars: [calendar('Gatti', 'https://cal/a', 'cat')], ...more });

  test('brings the same character back at the start, then 2 minutes after each click, three times at most', async () => {
    finalAlarm({ feeds: { 'https://cal/a': [meeting('m1', start)] } });
    await startOverlay(standIns(1000));
    await advance(5000);
    expect(log).toHaveLength(1);
    // Each flight is snoozed as soon as it shows.
    for (let i = 0; i < 4 && log[i].handlers.onSnooze; i += 1) {
      log[i].handlers.onSnooze();
      while (log.length === i + 1 && now() < T0 + 30 * MIN) await advance(1000);
    }
    expect(log.map((f) => [f.character, f.request.stage, f.request.event.id])).toEqual(
      Array(4).fill(['cat', 'abduction', 'm1']),
    );
    const back = log.slice(1).map((f) => f.at - log[0].at);
    expect(back[0]).toBeGreaterThanOrEqual(start - log[0].at);
    expect(back[0]).toBeLessThan(start - log[0].at + 5000);
    // Snoozed at the start or after it: 2 minutes after the click, at the next pass.
    expect(log[2].at - log[1].at).toBeGreaterThanOrEqual(2 * MIN);
    expect(log[2].at - log[1].at).toBeLessThan(2 * MIN + 5000);
    expect(log[3].handlers.onSnooze).toBeUndefined();
  });

  test('no snooze is offered once the start is more than 15 minutes past, nor on a demo', async () => {
    const late = meeting('late', start);
    finalAlarm({ feeds: { 'https://cal/a': [late] } });
    const overlay = await startOverlay(standIns(1000));
    await advance(5000);
    log[0].handlers.onSnooze();
    overlay.holds.snoozes.late.due = start + 15 * MIN + 1; // kept back until then
    await advance(17 * MIN);
    expect(log).toHaveLength(2);
    expect(log[1].handlers.onSnooze).toBeUndefined();
    overlay.startDemoFlight('ufo');
    await advance(0);
    expect(log[2].handlers.onSnooze).toBeUndefined();
  });

  test('a snoozed alarm due during another flight flies as soon as that flight ends', async () => {
    // Its alarm flies from T0 + 50 s to T0 + 72 s, between two passes.
    const other = meeting('other', T0 + 110000);
    finalAlarm({ feeds: { 'https://cal/a': [meeting('m1', start), other] } });
    await startOverlay(standIns(22000));
    await advance(5000);
    log[0].handlers.onSnooze(); // back at the start, T0 + 65 s
    await advance(T0 + 90000 - now());
    expect(log.map((f) => [f.request.event.id, f.at - T0])).toEqual([
      ['m1', 5000],
      ['other', 50000],
      ['m1', 72000],
    ]);
  });

  test.each([
    ['keeps it while the meeting is in the feed', [meeting('m1', start, { title: 'Spostata' })], ['m1', 'm1']],
    ['drops it once the meeting is gone', [meeting('m2', start + 2 * 3600000)], ['m1']],
  ])('a refresh %s', async (_, refreshed, flown) => {
    const feeds = { 'https://cal/a': [meeting('m1', start)] };
    finalAlarm({ feeds });
    const overlay = await startOverlay(standIns(1000));
    await advance(5000);
    log[0].handlers.onSnooze();
    feeds['https://cal/a'] = refreshed;
    await overlay.refreshEvents();
    await advance(5 * MIN);
    expect(log.map((f) => f.request.event.id)).toEqual(flown);
    if (flown.length === 2) expect(log[1].request.event.title).toBe('Spostata');
  });
});

describe('pause', () => {
  test.each([
    ['resumed within the reminder window', 10 * MIN + 30000, 1],
    ['resumed after it', 11 * MIN, 0],
  ])('no reminder flies while paused; one due during the pause flies when %s', async (_, resumeAt, flights) => {
    const host = startHost({
      reminders: [10],
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('m1', T0 + 20 * MIN)] },
    });
    await startOverlay();
    host.dispatch('pause-reminders', null);
    await advance(resumeAt);
    expect(log).toEqual([]);
    expect(host.callsOf('set_day_agenda').at(-1).pausedUntil).toBe(clockTime(T0 + 3600000));
    host.dispatch('resume-reminders', null);
    await advance(10000);
    expect(log).toHaveLength(flights);
    expect(host.callsOf('set_day_agenda').at(-1).pausedUntil).toBeNull();
  });

  test('demos fly while paused; the pause ends by itself after an hour', async () => {
    const host = startHost({
      reminders: [1],
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('m1', T0 + 61 * MIN + 10000)] },
    });
    const overlay = await startOverlay();
    host.dispatch('pause-reminders', null);
    overlay.startDemoFlight();
    await advance(59 * MIN);
    expect(log.map((f) => f.request.event.id)).toEqual(['demo-1']);
    await advance(2 * MIN + 5000);
    expect(log.map((f) => f.request.event.id)).toEqual(['demo-1', 'm1']);
  });
});

describe('the day agenda', () => {
  test('the host hears of it at start, at each change of the feeds and as meetings pass', async () => {
    const feeds = { 'https://cal/a': [meeting('m1', T0 + 2 * MIN), meeting('m2', T0 + 10 * MIN, { link: null })] };
    const host = startHost({ calendars: [calendar('Lavoro', 'https://cal/a')], feeds });
    await startOverlay(standIns(100));
    const titles = () => host.callsOf('set_day_agenda').map((d) => d.meetings.map((m) => m.title));
    expect(titles()).toEqual([['Riunione m1', 'Riunione m2']]);
    expect(host.callsOf('set_day_agenda')[0].meetings[1]).toEqual({ time: clockTime(T0 + 10 * MIN), title: 'Riunione m2', link: null, series: null });
    await advance(2 * MIN + 5000);
    feeds['https://cal/a'] = [];
    await advance(2 * MIN);
    expect(titles()).toEqual([['Riunione m1', 'Riunione m2'], ['Riunione m2'], []]);
  });
});

// Stand-ins that also end at once when the runner ends their flight. A
// `trips` one flies every stage as the snail does: a trip until the start,
// then its card (told with onAlarm) for `ms`, and a trip ended before the
// start goes on later; the others stay for `ms`.
function endableStandIns(ms, { trips = [] } = {}) {
  return new Map(
    ['ufo', 'cat', 'snail'].map((id) => {
      const trip = trips.includes(id);
      const fly = vi.fn((stageEl, dimEl, request, handlers) => {
        const flight = { character: id, at: now(), request, handlers, ended: null, cut: false };
        log.push(flight);
        return new Promise((resolve) => {
          const end = (cut) => {
            if (flight.ended !== null) return;
            flight.ended = now();
            flight.cut = cut;
            resolve();
          };
          const cardUp = () => {
            handlers.onAlarm({ event: request.event, join: () => end(false), dismiss: () => end(false), snooze: null });
            time.clock.setTimeout(() => end(false), ms);
          };
          if (trip) time.clock.setTimeout(cardUp, Math.max(request.event.start - now(), 0));
          else time.clock.setTimeout(() => end(false), ms);
          handlers.signal.addEventListener('abort', () => end(true));
        });
      });
      const longestFlightMs = (request) => (trip ? Math.max(request.event.start - now(), 0) : 0) + ms;
      const tripping = { startsAsFinalAlarm: () => false, goesOnAfterInterruption: (r, at) => r.event.start > at };
      return [id, { fly, longestFlightMs, ...(trip && tripping) }];
    }),
  );
}

const flown = () => log.map((f) => [f.request.event.id, f.request.stage, f.at - T0]);

describe('final alarms are never lost to another meeting', () => {
  test('two meetings at the same start: two final alarms one after the other, each card naming the other', async () => {
    const start = T0 + 70000;
    startHost({
      reminders: [1],
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('m1', start), meeting('m2', start + 20000), meeting('m3', start + MIN)] },
    });
    await startOverlay(endableStandIns(100000)); // longer than a reminder's minute
    await advance(4 * MIN);
    expect(flown()).toEqual([
      ['m1', 'abduction', 10000],
      ['m2', 'abduction', 110000],
      ['m3', 'abduction', 210000],
    ]);
    expect(log[0].request.alsoStarting.map((e) => e.id)).toEqual(['m2']);
    expect(log[1].request.alsoStarting.map((e) => e.id)).toEqual(['m1']);
    expect(log[2].request.alsoStarting).toBeUndefined();
  });

  test("another meeting's crossing ends at once for a final alarm, which flies in the same pass", async () => {
    startHost({
      reminders: [10, 1],
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('b', T0 + 4 * MIN), meeting('a', T0 + 12 * MIN)] },
    });
    await startOverlay(endableStandIns(4 * MIN));
    await advance(3 * MIN + 5000);
    expect(flown()).toEqual([
      ['a', 'flyby', 2 * MIN],
      ['b', 'abduction', 3 * MIN],
    ]);
    expect(log[0]).toMatchObject({ ended: T0 + 3 * MIN, cut: true });
  });

  test.each([
    ['started 1 minute before flies', 3 * MIN, [['a', 'abduction', MIN], ['b', 'abduction', 4 * MIN]]],
    ['started 5 minutes before flies', 7 * MIN, [['a', 'abduction', MIN], ['b', 'abduction', 8 * MIN]]],
    ['started more than 5 minutes before does not', 7 * MIN + 5000, [['a', 'abduction', MIN]]],
  ])('a final alarm due under another one waits for it: one whose meeting %s', async (_, cardMs, expected) => {
    startHost({
      reminders: [1],
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('a', T0 + 2 * MIN), meeting('b', T0 + 3 * MIN)] },
    });
    await startOverlay(endableStandIns(cardMs));
    await advance(10 * MIN);
    expect(flown()).toEqual(expected);
    expect(log[0].cut).toBe(false);
  });

  test("another meeting's crossing due under a final alarm keeps the rule: later in its minute, or not at all", async () => {
    startHost({
      reminders: [10, 1],
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('a', T0 + 2 * MIN), meeting('b', T0 + 12 * MIN)] },
    });
    await startOverlay(endableStandIns(3 * MIN));
    await advance(5 * MIN);
    expect(flown()).toEqual([['a', 'abduction', MIN]]);
  });

  test("a snail's trip ends for another meeting's final alarm and goes on after it, but not for its own meeting's", async () => {
    startHost({
      reminders: [10, 1],
      calendars: [calendar('Lumache', 'https://cal/s', 'snail'), calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/s': [meeting('trip', T0 + 12 * MIN)], 'https://cal/a': [meeting('b', T0 + 6 * MIN)] },
    });
    await startOverlay(endableStandIns(30000, { trips: ['snail'] }));
    await advance(13 * MIN);
    expect(flown()).toEqual([
      ['trip', 'flyby', 2 * MIN],
      ['b', 'abduction', 5 * MIN],
      // Once b's card has ended: the same trip, timed from its departure;
      // its own final alarm, due on the way, does not end it.
      ['trip', 'flyby', 5 * MIN + 30000],
    ]);
    expect(log[2].request.departedAt).toBe(T0 + 2 * MIN);
    expect(log.map((f) => [f.cut, f.ended - T0])).toEqual([
      [true, 5 * MIN],
      [false, 5 * MIN + 30000],
      [false, 12 * MIN + 30000],
    ]);
  });

  test('a final alarm due while a card is up but the reminders are paused is not held back', async () => {
    startHost({
      reminders: [1],
      calendars: [calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/a': [meeting('a', T0 + 2 * MIN), meeting('b', T0 + 2 * MIN + 30000)] },
    });
    const overlay = await startOverlay(endableStandIns(2 * MIN));
    await advance(MIN + 5000);
    overlay.startDemoFlight(); // only moves the counter on: a flight is on
    window.__bannerfly.dispatch('pause-reminders');
    await advance(5 * MIN);
    expect(flown()).toEqual([['a', 'abduction', MIN]]);
  });
});

describe('which meetings fly', () => {
  const seriesMeeting = (id, start, more = {}) => meeting(id, start, { uid: `${id}-uid`, ...more });
  const feeds = () => ({
    'https://cal/a': [
      seriesMeeting('birthday', T0 + 10 * MIN, { allDay: true, link: null }),
      seriesMeeting('lunch', T0 + 11 * MIN, { link: null }),
      seriesMeeting('allhands', T0 + 12 * MIN),
      seriesMeeting('call', T0 + 13 * MIN),
    ],
    'https://cal/b': [seriesMeeting('allhands', T0 + 14 * MIN, { id: 'allhands-b' })],
  });
  const silenced = [{ uid: 'allhands-uid', calendar: 'cal-Lavoro', title: 'Riunione allhands' }];

  test.each([
    ['by default, all but the all-day event', {}, ['lunch', 'allhands', 'call', 'allhands-b'], ['lunch', 'allhands', 'call', 'allhands-b']],
    ['only those with a link, when asked', { onlyWithLink: true }, ['lunch', 'allhands', 'call', 'allhands-b'], ['allhands', 'call', 'allhands-b']],
    ['a links-only switch holding text changes nothing', { onlyWithLink: 'yes' }, ['lunch', 'allhands', 'call', 'allhands-b'], ['lunch', 'allhands', 'call', 'allhands-b']],
    ['none of a silenced series, in its own calendar only', { silencedSeries: silenced }, ['lunch', 'call', 'allhands-b'], ['lunch', 'call', 'allhands-b']],
  ])('%s', async (_, more, listed, flownIds) => {
    const host = startHost({
      reminders: [10],
      calendars: [calendar('Lavoro', 'https://cal/a'), calendar('Altro', 'https://cal/b')],
      feeds: feeds(),
      ...more,
    });
    const overlay = await startOverlay(standIns(1000));
    expect(overlay.upcomingEvents.map((e) => e.id)).toEqual(listed);
    expect(host.callsOf('set_day_agenda')[0].meetings.map((m) => m.title)).toEqual(listed.map((id) => `Riunione ${id.replace('-b', '')}`));
    await advance(6 * MIN);
    expect(log.map((f) => f.request.event.id)).toEqual(flownIds);
  });

  test("the tray's silence stores the series with its calendar and title; the meeting leaves the lists", async () => {
    const host = startHost({
      reminders: [10],
      calendars: [calendar('Lavoro', 'https://cal/a'), calendar('Altro', 'https://cal/b')],
      feeds: feeds(),
    });
    const overlay = await startOverlay(standIns(1000));
    const [, allhands] = host.callsOf('set_day_agenda')[0].meetings;
    expect(allhands.series).toEqual({ uid: 'allhands-uid', calendar: 'cal-Lavoro', title: 'Riunione allhands' });
    host.dispatch('silence-series', allhands.series);
    await advance(0);
    expect(host.stored('settings').silencedSeries).toEqual(silenced);
    expect(host.stored('settings').reminders).toEqual([10]); // the rest as it was
    expect(overlay.upcomingEvents.map((e) => e.id)).toEqual(['lunch', 'call', 'allhands-b']);
    host.dispatch('silence-series', { uid: '', calendar: 'cal-Lavoro', title: 'x' }); // names no series
    host.dispatch('silence-series', null);
    await advance(0);
    expect(host.stored('settings').silencedSeries).toEqual(silenced);
  });
});

describe('never blind', () => {
  // A host whose feed at `url` answers as `answer()` says at each download:
  // a list of meetings, or a text to reject with.
  function hostWithFeed(url, answer, settings = {}) {
    const host = startHost({ reminders: [1], calendars: [calendar('Lavoro', url)], ...settings });
    host.handle('fetch_ical', () => {
      const got = answer();
      if (typeof got === 'string') throw got;
      return JSON.stringify(got);
    });
    return host;
  }
  const downloads = (host) => host.callsOf('fetch_ical').length;
  const lastDay = (host) => host.callsOf('set_day_agenda').at(-1);

  test.each(['HTTP 503 Service Unavailable', 'error sending request'])(
    'meetings outlive a failed download (%s): the final alarm flies on time from the kept text',
    async (reason) => {
      const start = T0 + 10 * MIN;
      let failing = false;
      const host = hostWithFeed('https://cal/a', () => (failing ? reason : [meeting('m1', start)]));
      const overlay = await startOverlay();
      failing = true;
      await advance(9 * MIN);
      expect(downloads(host)).toBeGreaterThan(4);
      expect(overlay.upcomingEvents.map((e) => e.id)).toEqual(['m1']);
      expect(log).toHaveLength(1);
      expect(log[0].request.stage).toBe('abduction');
      expect(log[0].at - (start - MIN)).toBeLessThanOrEqual(5000);
      expect(lastDay(host).stale).toEqual([
        { id: 'cal-Lavoro', line: `⚠️ «Lavoro» non aggiornato dalle ${clockTime(T0)}`, reason },
      ]);
      // The first good download replaces the kept meetings and ends the warning.
      failing = false;
      host.handle('fetch_ical', () => JSON.stringify([meeting('m2', T0 + 60 * MIN)]));
      await advance(2 * MIN);
      expect(overlay.upcomingEvents.map((e) => e.id)).toEqual(['m2']);
      expect(lastDay(host).stale).toEqual([]);
    },
  );

  test('the window moves on over the kept text: a meeting beyond the first window still comes', async () => {
    let failing = false;
    const later = meeting('tomorrow', T0 + 24 * 3600000 + 20 * MIN);
    const host = hostWithFeed('https://cal/a', () => (failing ? 'HTTP 500 Internal Server Error' : [later]));
    const overlay = await startOverlay();
    expect(overlay.upcomingEvents).toEqual([]);
    failing = true;
    await advance(60 * MIN);
    expect(overlay.upcomingEvents.map((e) => e.id)).toEqual(['tomorrow']);
    // Parsed again only as the window moved past the reuse span, not at
    // every failed refresh.
    expect(host.callsOf('parse_events').length).toBeLessThan(downloads(host));
  });

  test('a removed calendar, or one whose address changed, keeps nothing', async () => {
    let failing = false;
    const host = hostWithFeed('https://cal/a', () => (failing ? 'HTTP 503 Service Unavailable' : [meeting('m1', T0 + 30 * MIN)]));
    const overlay = await startOverlay();
    failing = true;
    await advance(2 * MIN);
    expect(overlay.upcomingEvents.map((e) => e.id)).toEqual(['m1']);
    const settings = host.stored('settings');
    const change = async (calendars) => {
      await host.invoke('store.set', { path: 'settings.json', key: 'settings', value: { ...settings, calendars } });
      host.dispatch('settings-changed', null);
    };
    await change([{ ...settings.calendars[0], icalUrl: 'https://cal/b' }]);
    await advance(0);
    expect(overlay.upcomingEvents).toEqual([]);
    expect(lastDay(host).stale.map((s) => s.reason)).toEqual(['HTTP 503 Service Unavailable']);
    await change([]);
    await advance(0);
    expect(overlay.upcomingEvents).toEqual([]);
    expect(lastDay(host).stale).toEqual([]);
  });

  test('a failed download is tried once more 30 s later, then at the usual period', async () => {
    const host = hostWithFeed('https://cal/a', () => 'HTTP 503 Service Unavailable');
    await startOverlay();
    const at = [];
    host.handle('fetch_ical', () => {
      at.push(now() - T0);
      throw 'HTTP 503 Service Unavailable';
    });
    await advance(5 * MIN);
    expect(at).toEqual([30000, 120000, 150000, 240000, 270000]);
    // Failing from the start, the line gives the time of the first failure.
    expect(lastDay(host).stale[0].line).toBe(`⚠️ «Lavoro» non aggiornato dalle ${clockTime(T0)}`);
  });

  test('the network back or a wake refreshes at once, at most once every 10 s', async () => {
    const host = hostWithFeed('https://cal/a', () => []);
    await startOverlay();
    const at = [];
    host.handle('fetch_ical', () => {
      at.push(now() - T0);
      return '[]';
    });
    await advance(20000);
    host.dispatch('refresh-now', { why: 'network' });
    await advance(3000);
    host.dispatch('refresh-now', { why: 'resume' });
    host.dispatch('refresh-now', { why: 'network' });
    await advance(10000);
    expect(at).toEqual([20000, 30000]);
  });

  test('a wall-clock jump between two checks (a wake without logind) refreshes at once', async () => {
    const host = hostWithFeed('https://cal/a', () => []);
    await startOverlay();
    await advance(7000);
    const before = downloads(host);
    time.jump(31000); // the next check comes 36 s of wall clock after the last
    await advance(5000);
    expect(downloads(host)).toBe(before + 1);
    time.jump(20000); // not enough to tell a sleep from a busy moment
    await advance(5000);
    expect(downloads(host)).toBe(before + 1);
  });

  test('a start without network reminds from the copy the host kept', async () => {
    const start = T0 + 3 * MIN;
    const host = hostWithFeed('https://cal/a', () => 'error sending request');
    const keptAt = T0 - 3600000;
    host.handle('kept_feeds', ({ calendars }) => {
      expect(calendars).toEqual([{ id: 'cal-Lavoro', url: 'https://cal/a' }]);
      return [{ id: 'cal-Lavoro', url: 'https://cal/a', text: JSON.stringify([meeting('m1', start)]), version: 'v1', checkedAt: keptAt }];
    });
    const overlay = await startOverlay();
    expect(overlay.upcomingEvents.map((e) => e.id)).toEqual(['m1']);
    // Read before the first download.
    const order = host.calls.map((c) => c.cmd).filter((cmd) => ['kept_feeds', 'fetch_ical'].includes(cmd));
    expect(order.slice(0, 2)).toEqual(['kept_feeds', 'fetch_ical']);
    await advance(2 * MIN + 5000);
    expect(log.map((f) => f.request.event.id)).toEqual(['m1']);
    expect(lastDay(host).stale[0].line).toBe(`⚠️ «Lavoro» non aggiornato dalle ${clockTime(keptAt)}`);
  });

  test('an unchanged feed reuses the kept text and its parse', async () => {
    const host = hostWithFeed('https://cal/a', () => []);
    let version = null;
    host.handle('refresh_feed', ({ version: known }) => {
      if (known === 'v1') return { unchanged: true, version: 'v1' };
      version = known;
      return { text: JSON.stringify([meeting('m1', T0 + 90 * MIN)]), version: 'v1' };
    });
    const overlay = await startOverlay();
    expect(version).toBe(null);
    await advance(20 * MIN);
    expect(host.callsOf('refresh_feed').length).toBe(11);
    expect(host.callsOf('parse_events')).toHaveLength(1);
    expect(overlay.upcomingEvents.map((e) => e.id)).toEqual(['m1']);
    await advance(20 * MIN); // past the reuse span: the kept text is parsed again
    expect(host.callsOf('parse_events')).toHaveLength(2);
  });
});

describe('the session locked among final alarms and trips', () => {
  const lock = (locked) => window.__bannerfly.dispatch('desktop-state', { locked, doNotDisturb: false });
  // One snail's meeting at 0:12, its trip from 0:02 (reminders at 10 minutes).
  const oneSnail = () => {
    startHost({
      reminders: [10],
      calendars: [calendar('Lumache', 'https://cal/s', 'snail')],
      feeds: { 'https://cal/s': [meeting('trip', T0 + 12 * MIN)] },
    });
    return startOverlay(endableStandIns(MIN, { trips: ['snail'] }));
  };

  test("a lock during the final alarm that ended a snail's trip holds it; after it, at the unlock, the trip goes on", async () => {
    startHost({
      reminders: [10, 1],
      calendars: [calendar('Lumache', 'https://cal/s', 'snail'), calendar('Lavoro', 'https://cal/a')],
      feeds: { 'https://cal/s': [meeting('trip', T0 + 12 * MIN)], 'https://cal/a': [meeting('b', T0 + 6 * MIN)] },
    });
    const overlay = await startOverlay(endableStandIns(MIN, { trips: ['snail'] }));
    await advance(5 * MIN + 20000);
    lock(true);
    await advance(20000);
    expect(overlay.held.map((h) => h.event.id)).toEqual(['b']);
    lock(false);
    await advance(9 * MIN);
    expect(flown()).toEqual([
      ['trip', 'flyby', 2 * MIN],
      ['b', 'abduction', 5 * MIN],
      // Nothing while locked; at the unlock the held alarm, then the trip.
      ['b', 'abduction', 5 * MIN + 40000],
      ['trip', 'flyby', 6 * MIN + 40000],
    ]);
    expect(log[3].request.departedAt).toBe(T0 + 2 * MIN);
    expect(log.map((f) => [f.cut, f.ended - T0])).toEqual([
      [true, 5 * MIN],
      [true, 5 * MIN + 20000],
      [false, 6 * MIN + 40000],
      [false, 13 * MIN],
    ]);
  });

  test("a snail's card, once it has arrived, is held by a lock and flies at the unlock", async () => {
    const overlay = await oneSnail();
    await advance(12 * MIN + 10000);
    lock(true);
    await advance(10000);
    expect(overlay.held.map((h) => h.event.id)).toEqual(['trip']);
    lock(false);
    await advance(2 * MIN);
    expect(flown()).toEqual([
      ['trip', 'flyby', 2 * MIN],
      ['trip', 'abduction', 12 * MIN + 20000],
    ]);
    expect(log[0]).toMatchObject({ cut: true, ended: T0 + 12 * MIN + 10000 });
  });

  test("a lock during a snail's trip drops it, and no trip goes on at the unlock", async () => {
    const overlay = await oneSnail();
    await advance(5 * MIN);
    lock(true);
    await advance(10000);
    expect(overlay.held).toEqual([]);
    lock(false);
    await advance(10 * MIN);
    expect(flown()).toEqual([['trip', 'flyby', 2 * MIN]]);
  });
});
