// The public operations of both pages, called the way their users call them:
// with no clock and no frame source, so that they run on the browser's own
// (here Vitest's fake timers, with the system time set by hand).
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { installFakeHost } from './fake-host.js';
import { installFakeAudio } from './fake-audio.js';
import { clockLabel, createAlertCard, minutesLabel } from '../src/overlay/widgets.js';
import * as sounds from '../src/overlay/sounds.js';
import { UfoCharacter } from '../src/overlay/characters/ufo.js';
import { TrainCharacter } from '../src/overlay/characters/train.js';
import { CatCharacter } from '../src/overlay/characters/cat.js';
import { SnailCharacter } from '../src/overlay/characters/snail.js';
import { PlaneCharacter } from '../src/overlay/characters/plane.js';
import { createOverlay } from '../src/overlay/flights.js';
import { demoAgenda } from '../src/overlay/demo.js';
import { buildCalendarRow } from '../src/settings/calendar-row.js';
import { verifyCalendar } from '../src/settings/feed-check.js';
import { createSettingsPage } from '../src/settings/settings-page.js';
import {
  characterIds,
  characters,
  defaultSettings,
  loadSettings,
  normalizeSettings,
  parseEvents,
  saveSettings,
} from '../src/settings-io.js';

const NOW = Date.UTC(2026, 2, 2, 9, 0, 0);
const FEED = 'https://calendar.google.com/calendar/ical/a/private-b/basic.ics';
const LINK = 'https://meet.google.com/abc-defg-hij';
const DAY_MS = 86400000;
const WEEK_MS = 7 * DAY_MS;
const pageBody = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../index.html'), 'utf8').match(
  /<body>([\s\S]*)<\/body>/,
)[1];

// Moves the browser's clock and its animation frames, and lets the promises
// that this wakes settle.
const advance = (ms) => vi.advanceTimersByTimeAsync(ms);
const meeting = (msAway, more = {}) => ({ id: 'm1', title: 'Sprint review', start: NOW + msAway, link: LINK, ...more });
const request = (more = {}) => ({
  event: meeting(60000),
  stage: 'flyby',
  soundEnabled: false,
  speedFactor: 1,
  agenda: [],
  ...more,
});
// A feed's text: its meetings as JSON after the calendar's first line;
// parse_events reads them back.
const HEADER = 'BEGIN:VCALENDAR\n';
const feedText = (events) => HEADER + JSON.stringify(events);
function hostWithFeed(events, store = {}) {
  const host = installFakeHost({ store });
  host.handle('fetch_ical', () => feedText(events));
  host.handle('parse_events', ({ text, from, to }) => ({
    events: JSON.parse(text.slice(HEADER.length)).filter((e) => e.start >= from && e.start <= to),
    lost: { count: 0 },
  }));
  return host;
}

let stage;
let dim;
beforeEach(() => {
  vi.useFakeTimers({
    toFake: [
      'Date',
      'setTimeout',
      'clearTimeout',
      'setInterval',
      'clearInterval',
      'requestAnimationFrame',
      'cancelAnimationFrame',
      'performance',
    ],
  });
  vi.setSystemTime(NOW);
  window.happyDOM.setViewport({ width: 1024, height: 768 });
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
  stage = document.getElementById('stage');
  dim = document.getElementById('dim');
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('countdowns and the alert card', () => {
  test.each([
    [90000, 'tra 2 min'],
    [89000, 'tra 1 minuto'],
    [30000, 'tra 1 minuto'],
    [29000, 'ORA!'],
    [-1000, 'ORA!'],
  ])('minutesLabel(start) with the start %i ms away gives %s', (ms, text) => {
    expect(minutesLabel(NOW + ms)).toBe(text);
  });

  test.each([
    [61000, '1:01'],
    [500, '0:01'],
    [400, 'IN CORSO!'],
    [3600000, '60:00'],
    [600000, '10:00'],
  ])('clockLabel(start) with the start %i ms away gives %s', (ms, text) => {
    expect(clockLabel(NOW + ms)).toBe(text);
  });

  test('createAlertCard({...}) counts down every 500 ms until disposed', async () => {
    const card = createAlertCard({
      event: meeting(61000),
      theme: 'amber',
      label: 'IN PARTENZA',
      joinText: 'Sali',
      dismissText: 'Perdi il treno',
      onJoin: vi.fn(),
      onDismiss: vi.fn(),
    });
    const count = card.element.querySelector('.card-count');
    expect(count.textContent).toBe('1:01');
    await advance(1000);
    expect(count.textContent).toBe('1:00');
    card.dispose();
    await advance(5000);
    expect(count.textContent).toBe('1:00');
  });
});

describe('characters made with no arguments', () => {
  const withAgenda = request({
    event: meeting(90000),
    agenda: [meeting(DAY_MS / 2, { id: 'a1' }), meeting(DAY_MS / 2 + 60000, { id: 'a2' })],
  });

  test.each([
    ['UfoCharacter buildConvoy(request)', () => new UfoCharacter().buildConvoy(withAgenda)],
    ['TrainCharacter buildTrain(request)', () => new TrainCharacter().buildTrain(withAgenda)],
    ['CatCharacter buildWalker(request)', () => new CatCharacter().buildWalker(withAgenda)],
    ['PlaneCharacter buildConvoy(request, true)', () => new PlaneCharacter().buildConvoy(withAgenda, true)],
  ])('%s shows the minutes left on the browser clock', (_, build) => {
    const built = build();
    expect(built.isConnected).toBe(false);
    expect(built.querySelector('.banner-when').textContent).toBe('tra 2 min');
  });

  test('the plane without a banner, and the train nominal width with its wagons', () => {
    expect(new PlaneCharacter().buildConvoy(withAgenda, false).querySelector('.banner-when')).toBeNull();
    expect(new TrainCharacter().trainWidth(withAgenda)).toBe(640 + 2 * 150);
  });

  test('buildRails(stage, y) adds the rails at y + 118 px and fades them in on the next frame', async () => {
    const rails = new TrainCharacter().buildRails(stage, 300);
    expect(stage.lastElementChild).toBe(rails);
    expect(rails.style.top).toBe('418px');
    expect(rails.classList.contains('visible')).toBe(false);
    await advance(40); // a frame or two
    expect(rails.classList.contains('visible')).toBe(true);
  });

  test.each([
    ['spawnSteam', () => new TrainCharacter(), 'steam', 1700],
    ['spawnPuff', () => new PlaneCharacter(), 'contrail', 1500],
  ])('%s(stage, x, y) adds one effect at x, y that goes %i ms later', async (method, make, className, lifeMs) => {
    make()[method](stage, 120, 340);
    const [effect] = stage.children;
    expect([effect.className, effect.style.left, effect.style.top]).toEqual([className, '120px', '340px']);
    await advance(lifeMs - 1);
    expect(effect.isConnected).toBe(true);
    await advance(1);
    expect(stage.children).toHaveLength(0);
  });

  test('dropWithPhysics(element, x, startY, floorY, soundOn, spin) lets it fall and rest on the floor', async () => {
    const item = document.createElement('div');
    stage.append(item);
    new CatCharacter().dropWithPhysics(item, 100, 20, 500, false, true);
    await advance(5000);
    expect(item.style.transform).toBe('translate(100px, 500px) rotate(0deg)');
  });

  // Crossings end off screen; final alarms show their card (counting down on
  // the browser clock, the meeting 60 s away at the start) and end on dismiss.
  const handlers = { onJoin: () => {} };
  test.each([
    ['UfoCharacter crossing', () => new UfoCharacter(), (c) => c.crossing(stage, request(), handlers, false), 9100],
    ['UfoCharacter fly', () => new UfoCharacter(), (c) => c.fly(stage, dim, request(), handlers), 9100],
    ['TrainCharacter crossing', () => new TrainCharacter(), (c) => c.crossing(stage, request(), handlers, true), 13100],
    ['CatCharacter walk', () => new CatCharacter(), (c) => c.walk(stage, request(), handlers, false), 9100],
    ['PlaneCharacter crossing', () => new PlaneCharacter(), (c) => c.crossing(stage, request(), handlers, false), 9600],
  ])('%s runs to its end on the browser clock and frames', async (_, make, fly, runMs) => {
    let done = false;
    fly(make()).then(() => {
      done = true;
    });
    await advance(runMs - 200);
    expect(done).toBe(false);
    await advance(200);
    expect(done).toBe(true);
    await advance(2000); // the last puffs of steam or contrail go on their own
    expect(stage.children).toHaveLength(0);
  });

  test.each([
    ['UfoCharacter abduction', () => new UfoCharacter(), (c) => c.abduction(stage, dim, request(), handlers), 2500, '0:58'],
    ['TrainCharacter station', () => new TrainCharacter(), (c) => c.station(stage, dim, request(), handlers), 2500, '0:58'],
    ['CatCharacter knockdown', () => new CatCharacter(), (c) => c.knockdown(stage, dim, request(), handlers), 4000, '0:56'],
    ['PlaneCharacter boarding', () => new PlaneCharacter(), (c) => c.boarding(stage, dim, request(), handlers), 2500, '0:58'],
    ['SnailCharacter fly', () => new SnailCharacter(), (c) => c.fly(stage, dim, request(), handlers), 60500, 'IN CORSO!'],
  ])('%s shows its card on the browser clock and ends on dismiss', async (_, make, fly, cardAtMs, count) => {
    let done = false;
    fly(make()).then(() => {
      done = true;
    });
    await advance(cardAtMs);
    expect(dim.classList.contains('on')).toBe(true);
    expect(stage.querySelector('.abduct-card .card-count').textContent).toBe(count);
    stage.querySelector('.abduct-card .dismiss').click();
    await advance(0);
    expect(done).toBe(true);
    expect(dim.classList.contains('on')).toBe(false);
    await advance(2000);
    expect(stage.children).toHaveLength(0);
  });
});

test('sounds: audioContext(), noiseSource(ctx, seconds) and the eight sounds, with no arguments', () => {
  const audio = installFakeAudio({ sampleRate: 48000 });
  const played = [
    sounds.playUfoWarble,
    sounds.playTrainWhistle,
    sounds.playMeow,
    sounds.playThud,
    sounds.playWhoosh,
    sounds.playPropeller,
    sounds.playChime,
    sounds.playBeamHum,
  ];
  for (const play of played) expect(play()).toBeUndefined();
  const ctx = sounds.audioContext();
  expect(audio.AudioContext).toHaveBeenCalledTimes(1);
  expect(sounds.noiseSource(ctx, 0.15).buffer.length).toBe(7200);
});

test('settings-io: defaults, repair, load, save, extraction and the catalogue', async () => {
  const host = hostWithFeed([]);
  expect(await loadSettings()).toEqual(defaultSettings);
  const record = { ...normalizeSettings({ speedFactor: -1 }), calendars: [{ id: 'c', name: 'Lavoro' }] };
  expect(record.speedFactor).toBe(1);
  await saveSettings(record);
  expect(host.stored('settings')).toEqual(record);
  expect(await loadSettings()).toEqual(record);
  const events = await parseEvents(feedText([meeting(60000), meeting(WEEK_MS)]), NOW, NOW + DAY_MS);
  expect(events.map((e) => e.start)).toEqual([NOW + 60000]);
  expect(characterIds.map((id) => characters[id].label)).toEqual(['UFO', 'Trenino', 'Gatto', 'Lumaca', 'Aereo ZEVO']);
});

describe('the overlay controller, on the browser clock', () => {
  const settings = (more = {}) => ({
    calendars: [{ id: 'c1', name: 'Lavoro', icalUrl: FEED, character: 'ufo', enabled: true }],
    reminders: [10, 5, 1],
    soundEnabled: false,
    escalationEnabled: true,
    speedFactor: 1,
    ...more,
  });

  // The controller's own form reads escalation from the loaded settings.
  test.each([
    [5, true, 'hover'],
    [1, true, 'abduction'],
    [1, false, 'flyby'],
  ])('stageForOffset(%i) with escalation %s gives %s', async (minutes, escalationEnabled, stageName) => {
    hostWithFeed([], { settings: settings({ escalationEnabled }) });
    const overlay = createOverlay({ stage, dim });
    await overlay.start();
    expect(overlay.stageForOffset(minutes)).toBe(stageName);
  });

  test('refreshEvents() and checkReminders() fly a due reminder; reportClickRects() reports', async () => {
    const host = hostWithFeed([meeting(10 * 60000)], { settings: settings() });
    const overlay = createOverlay({ stage, dim });
    await overlay.start();
    await overlay.refreshEvents();
    expect(host.callsOf('parse_events').at(-1)).toMatchObject({ from: NOW - 60000, to: NOW + DAY_MS });
    expect(overlay.upcomingEvents.map((e) => e.id)).toEqual(['m1']);
    overlay.checkReminders();
    expect(overlay.flying).toBe(true);
    expect([...overlay.firedKeys]).toEqual(['m1@10']);
    await advance(1000);
    overlay.reportClickRects();
    expect(host.callsOf('set_click_rects').at(-1).rects).toHaveLength(1); // the convoy
    await advance(9000);
    expect(overlay.flying).toBe(false);
    expect(host.callsOf('set_flight_active')).toEqual([{ active: true }, { active: false }]);
  });

  test('runFlight(characterId, request), startDemoFlight(characterId?) and demoAgenda()', async () => {
    const host = hostWithFeed([], { settings: settings() });
    const overlay = createOverlay({ stage, dim });
    await overlay.start();
    for (const agenda of [overlay.demoAgenda(), demoAgenda()]) {
      expect(agenda.map((e) => [e.id, e.start])).toEqual([
        ['demo-a1', NOW + 3600000],
        ['demo-a2', NOW + 7200000],
      ]);
    }
    const flight = overlay.runFlight('plane', request());
    await advance(0);
    expect(stage.querySelector('.plane-convoy')).not.toBeNull();
    await advance(10000);
    await flight;
    overlay.startDemoFlight();
    await advance(0);
    expect(stage.querySelector('.convoy .banner-when').textContent).toBe('tra 10 min');
    await advance(10000);
    expect(overlay.demoCount).toBe(1);
    expect(host.callsOf('set_flight_active')).toHaveLength(4);
  });
});

describe('the settings page, on the browser clock', () => {
  beforeEach(() => {
    document.body.innerHTML = pageBody;
  });
  const entry = (more = {}) => ({ id: 'cal-1', name: 'Lavoro', icalUrl: '', character: 'cat', enabled: true, ...more });

  test('buildCalendarRow(entry) wires Verifica, the test flight and remove without the page', () => {
    const host = installFakeHost({ label: 'main' });
    const list = document.getElementById('calendar-list');
    const row = buildCalendarRow(entry());
    list.append(row);
    row.querySelector('.cal-verify').click();
    expect(row.querySelector('.cal-result').textContent).toBe("Inserisci prima l'URL iCal.");
    row.querySelector('.char-mini[data-char="plane"]').click();
    row.querySelector('.cal-test').click();
    expect(host.callsOf('event.emit')).toEqual([{ event: 'demo-flight', payload: { character: 'plane' } }]);
    row.querySelector('.cal-remove').click();
    expect(list.children).toHaveLength(0);
  });

  test('verifyCalendar(entry, button, resultLine) reads the week from the browser clock', async () => {
    const host = hostWithFeed([meeting(60000, { title: 'Standup', link: null })]);
    const button = document.createElement('button');
    const line = document.createElement('span');
    const when = new Intl.DateTimeFormat('it-IT', { weekday: 'short', hour: '2-digit', minute: '2-digit' });
    await verifyCalendar(entry({ icalUrl: FEED }), button, line);
    expect(host.callsOf('parse_events')[0]).toMatchObject({ from: NOW, to: NOW + WEEK_MS });
    expect(line.textContent).toBe(`✓ 1 eventi in 7 giorni. Primo: «Standup» ${when.format(new Date(NOW + 60000))}`);
  });

  test('the operations of the page object, without a clock', async () => {
    const host = installFakeHost({ label: 'main', store: { settings: settings() } });
    const page = createSettingsPage();
    await page.loadForm();
    expect(page.newCalendarId()).toBe(`cal-${NOW}-1`);
    expect(page.urlAdvice(`${FEED}?cid=1`)).toMatch(/^⚠️ Questo è il link di condivisione/);
    expect(page.urlAdvice(FEED)).toBeNull();
    expect(page.selectedReminders()).toEqual([10, 5, 1]);
    page.renderCalendarList();
    expect(document.querySelectorAll('#calendar-list .calendar-row')).toHaveLength(1);
    const line = document.createElement('span');
    await page.verifyCalendar(entry({ icalUrl: ' ' }), document.createElement('button'), line);
    expect(line.textContent).toBe("Inserisci prima l'URL iCal.");
    // A row of the page removes its calendar from the page's list and rebuilds it.
    const row = page.buildCalendarRow(entry({ icalUrl: FEED }));
    row.querySelector('.cal-remove').click();
    expect(page.collectSettings().calendars).toEqual([]);
    expect(document.querySelectorAll('#calendar-list .calendar-row')).toHaveLength(0);
    expect(document.getElementById('no-calendars').style.display).toBe('');
    await page.saveForm();
    expect(host.stored('settings').calendars).toEqual([]);
    expect(document.getElementById('save-result').textContent).toBe('Salvato ✓ — promemoria operativi');
    await advance(3000);
    expect(document.getElementById('save-result').textContent).toBe('');
  });

  function settings() {
    return {
      calendars: [entry({ icalUrl: FEED })],
      reminders: [10, 5, 1],
      soundEnabled: true,
      escalationEnabled: true,
      speedFactor: 1,
    };
  }
});
