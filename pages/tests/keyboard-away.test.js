// The keyboard's answers to a final alarm, the session's lock, the
// notification of a meeting that began unanswered, and "Do Not Disturb", as
// the overlay page runs them.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeHost } from './fake-host.js';
import { freshOverlayPage, startOverlayOn } from './overlay-page.js';
import { clockTime } from '../src/overlay/day-agenda.js';
import { NOTHING_TO_JOIN, NO_ALARM, NO_MORE_SNOOZE } from '../src/overlay/alarm-commands.js';
import { afterUnlock, heldAfterRefresh, hold, meetingToJoin, restoredHeld } from '../src/overlay/away.js';
import { ALARM_TIMEOUT_MS, ARRIVAL_MS } from '../src/overlay/characters/ufo.js';

const T0 = Date.UTC(2026, 2, 2, 9, 0, 0);
const MIN = 60000;
const link = (id) => `https://meet.google.com/${id}`;
const meeting = (id, start, more = {}) => ({ id, title: `Riunione ${id}`, start, link: link(id), ...more });

let time;
let stage;
let dim;
let log; // the stand-ins' flights

beforeEach(() => {
  ({ time, stage, dim } = freshOverlayPage(T0));
  log = [];
});
afterEach(() => vi.restoreAllMocks());

const now = () => time.clock.now();
const advance = (ms) => time.advance(ms);

// A host with one calendar of UFOs whose feed is `events`, and the desktop
// as given.
function startHost({ events, desktop = { locked: false, doNotDisturb: false }, ...settings }) {
  const host = installFakeHost({
    store: {
      settings: {
        calendars: [{ id: 'cal-1', name: 'Lavoro', icalUrl: 'https://cal/a', character: 'ufo', enabled: true }],
        reminders: [1],
        soundEnabled: false,
        escalationEnabled: true,
        speedFactor: 1,
        ...settings,
      },
    },
  });
  host.handle('fetch_ical', () => JSON.stringify(events));
  host.handle('parse_events', ({ text, from, to }) => ({
    events: JSON.parse(text).filter((e) => e.start >= from && e.start <= to),
    lost: { count: 0 },
  }));
  host.handle('desktop_state', () => desktop);
  return host;
}

// Stand-ins that record their flights, stay on for `ms` and end early when
// the runner aborts them.
function standIns(ms = 20000) {
  const fly = vi.fn(
    (stageEl, dimEl, request, handlers) =>
      new Promise((resolve) => {
        log.push({ at: now(), stage: request.stage, id: request.event.id, handlers });
        const timer = time.clock.setTimeout(resolve, ms);
        handlers.signal?.addEventListener('abort', () => {
          time.clock.clearTimeout(timer);
          resolve();
        });
      }),
  );
  return new Map([['ufo', { fly }]]);
}

const startOverlay = (flightCharacters) => startOverlayOn({ stage, dim, time }, flightCharacters);

// Gives a command as the host does and resolves with the page's answer.
async function command(host, name) {
  const id = String(host.calls.length);
  host.dispatch('alarm-command', { command: name, id });
  await advance(0);
  const { ok, message } = host.callsOf('alarm_command_done').find((a) => a.id === id);
  return message === undefined ? { ok } : { ok, message };
}

describe('which meeting "join" opens without an alarm on screen', () => {
  test.each([
    ['started 9 min 59 s ago', -(10 * MIN) + 1000, true],
    ['started exactly 10 minutes ago', -10 * MIN, false],
    ['starts in exactly 10 minutes', 10 * MIN, true],
    ['starts in 10 minutes and 1 ms', 10 * MIN + 1, false],
  ])('a meeting that %s: %s', (_, fromNow, found) => {
    const m = meeting('m1', T0 + fromNow);
    expect(meetingToJoin([m], T0)).toBe(found ? m : null);
  });

  test('the earliest start with a link; none without a link', () => {
    const events = [meeting('a', T0 - MIN, { link: null }), meeting('b', T0 + 2 * MIN), meeting('c', T0 + 3 * MIN)];
    expect(meetingToJoin(events, T0).id).toBe('b');
    expect(meetingToJoin([events[0]], T0)).toBeNull();
  });
});

describe('held alarms', () => {
  test('fly earliest first while their meeting started at most 10 minutes ago; older ones are missed', () => {
    let held = [];
    for (const [id, start] of [
      ['late', T0 - 10 * MIN - 1],
      ['b', T0 + MIN],
      ['a', T0 - 10 * MIN],
    ]) {
      held = hold(held, meeting(id, start), 'ufo');
    }
    held = hold(held, meeting('b', T0 + MIN), 'cat'); // one meeting is held once
    const { missed, next, held: rest } = afterUnlock(held, T0);
    expect(missed.map((h) => h.event.id)).toEqual(['late']);
    expect(next.event.id).toBe('a');
    expect(rest).toEqual([{ event: meeting('b', T0 + MIN), character: 'cat' }]);
    expect(restoredHeld(JSON.parse(JSON.stringify(held)))).toEqual(held);
    expect(restoredHeld([{ event: { id: 7 } }, 'x', null])).toEqual([]);
    expect(restoredHeld({})).toEqual([]);
  });

  test('after a refresh: a cancelled meeting is no longer held, a moved one takes its new start', () => {
    const held = [meeting('gone', T0), meeting('moved', T0 + MIN), meeting('old', T0 - 5 * MIN)].map((event) => ({
      event,
      character: 'ufo',
    }));
    const moved = meeting('moved', T0 - MIN, { title: 'Spostata' });
    expect(heldAfterRefresh(held, [moved], T0 - 2 * MIN)).toEqual([
      { event: meeting('old', T0 - 5 * MIN), character: 'ufo' },
      { event: moved, character: 'ufo' },
    ]);
  });
});

describe('the commands', () => {
  test.each([
    ['join', NOTHING_TO_JOIN],
    ['snooze', NO_ALARM],
    ['dismiss', NO_ALARM],
    ['quit', 'Comando sconosciuto: quit'],
  ])('%s with no alarm on screen and no meeting near is refused', async (name, message) => {
    const host = startHost({ events: [meeting('far', T0 + 30 * MIN)] });
    await startOverlay(standIns());
    expect(await command(host, name)).toEqual({ ok: false, message });
    expect(host.callsOf('opener.open_url')).toEqual([]);
  });

  test('join answers the real card: its link opens once, the alarm ends, no notification follows', async () => {
    const host = startHost({ events: [meeting('m1', T0 + MIN)] });
    const overlay = await startOverlay();
    await advance(5000 + ARRIVAL_MS);
    expect(stage.querySelector('.abduct-card')).not.toBeNull();
    expect(await command(host, 'join')).toEqual({ ok: true });
    // Pressed again at once: the meeting has just been joined.
    expect(await command(host, 'join')).toEqual({ ok: true });
    await advance(ALARM_TIMEOUT_MS);
    expect(host.callsOf('opener.open_url')).toEqual([{ url: link('m1') }]);
    expect(overlay.flying).toBe(false);
    expect(host.callsOf('notify_meeting_started')).toEqual([]);
    // Later, with no alarm on screen, it opens the meeting under way again.
    await advance(30000);
    expect(await command(host, 'join')).toEqual({ ok: true });
    expect(host.callsOf('opener.open_url')).toHaveLength(2);
  });

  test('snooze keeps the card\'s limits: three snoozes, then the alarm offers none and stays', async () => {
    const host = startHost({ events: [meeting('m1', T0 + MIN + 30000)] });
    const overlay = await startOverlay();
    for (let i = 1; i <= 3; i += 1) {
      while (!stage.querySelector('.abduct-card .snooze')) await advance(1000);
      expect(await command(host, 'snooze')).toEqual({ ok: true });
      expect(overlay.holds.snoozes.m1.count).toBe(i);
      expect(stage.querySelector('.abduct-card')).toBeNull();
    }
    while (!stage.querySelector('.abduct-card')) await advance(1000);
    expect(await command(host, 'snooze')).toEqual({ ok: false, message: NO_MORE_SNOOZE });
    expect(stage.querySelector('.abduct-card')).not.toBeNull();
    expect(await command(host, 'dismiss')).toEqual({ ok: true });
    await advance(100);
    expect(stage.querySelector('.abduct-card')).toBeNull();
    expect(host.callsOf('opener.open_url')).toEqual([]);
  });

  test('join with no alarm on screen opens the meeting and quiets its later reminders', async () => {
    const host = startHost({ events: [meeting('m1', T0 + 5 * MIN)], reminders: [2, 1] });
    const overlay = await startOverlay(standIns(1000));
    expect(await command(host, 'join')).toEqual({ ok: true });
    expect(host.callsOf('opener.open_url')).toEqual([{ url: link('m1') }]);
    await advance(10 * MIN);
    expect(log).toEqual([]);
    expect(overlay.firedKeys).toEqual(new Set(['m1@2', 'm1@1']));
  });
});

describe('a final alarm that went unanswered', () => {
  const notified = (m) => ({ id: m.id, title: m.title, time: clockTime(m.start), link: m.link });

  test.each([
    ['times out: the notification, with its link', null, 1],
    ['is dismissed: nothing', 'dismiss', 0],
    ['is snoozed: nothing', 'snooze', 0],
    ['is joined: nothing', 'join', 0],
  ])('a real alarm that %s', async (_, answer, count) => {
    const m1 = meeting('m1', T0 + MIN);
    const host = startHost({ events: [m1] });
    await startOverlay();
    await advance(5000 + ARRIVAL_MS);
    if (answer) await command(host, answer);
    await advance(ALARM_TIMEOUT_MS + 1000);
    expect(host.callsOf('notify_meeting_started')).toEqual(Array(count).fill(notified(m1)));
  });

  test('a meeting without a link is notified with a null link', async () => {
    const m1 = meeting('m1', T0 + MIN, { link: null });
    const host = startHost({ events: [m1] });
    await startOverlay();
    await advance(5000 + ARRIVAL_MS + ALARM_TIMEOUT_MS + 1000);
    expect(host.callsOf('notify_meeting_started')).toEqual([notified(m1)]);
  });
});

describe('while the session is locked', () => {
  const locked = { locked: true, doNotDisturb: false };
  const unlock = (host) => host.dispatch('desktop-state', { locked: false, doNotDisturb: false });

  test('nothing flies; the crossing is dropped and the final alarm flies at the unlock', async () => {
    // The 2-minute crossing is due at once, the final alarm a minute later.
    const host = startHost({ events: [meeting('m1', T0 + 2 * MIN)], reminders: [2, 1], desktop: locked });
    const overlay = await startOverlay(standIns(1000));
    await advance(3 * MIN);
    expect(log).toEqual([]);
    expect(overlay.held.map((h) => h.event.id)).toEqual(['m1']);
    unlock(host);
    await advance(0);
    expect(log.map((f) => [f.stage, f.id, f.at])).toEqual([['abduction', 'm1', T0 + 3 * MIN]]);
    await advance(10 * MIN);
    expect(log).toHaveLength(1);
    expect(host.callsOf('notify_meeting_started')).toEqual([]);
  });

  test('held more than 10 minutes after the start, the alarm becomes a notification', async () => {
    const m1 = meeting('m1', T0 + MIN);
    const host = startHost({ events: [m1], desktop: locked });
    await startOverlay(standIns(1000));
    await advance(11 * MIN + 1);
    unlock(host);
    await advance(MIN);
    expect(log).toEqual([]);
    expect(host.callsOf('notify_meeting_started').map((n) => n.id)).toEqual(['m1']);
  });

  test('a lock ends the final alarm on screen and holds it; a snooze due meanwhile is held too', async () => {
    const host = startHost({ events: [meeting('m1', T0 + MIN), meeting('m2', T0 + 3 * MIN)] });
    const overlay = await startOverlay(standIns(60000));
    await advance(5000);
    expect(log.map((f) => f.id)).toEqual(['m1']);
    log[0].handlers.onSnooze(); // m1 back at its start; the flight goes on
    host.dispatch('desktop-state', locked);
    await advance(0);
    expect(overlay.flying).toBe(false);
    await advance(3 * MIN);
    expect(log).toHaveLength(1);
    expect(overlay.held.map((h) => h.event.id)).toEqual(['m1', 'm2']);
    unlock(host);
    await advance(0);
    expect(log.map((f) => f.id)).toEqual(['m1', 'm1']);
    await advance(60000);
    expect(log.map((f) => f.id)).toEqual(['m1', 'm1', 'm2']);
  });
});

describe('with "Do Not Disturb" on', () => {
  test.each([
    ['the setting on: only the final alarm', { dndFinalOnly: true }, true, ['abduction']],
    ['the setting on, the desktop\'s off: every reminder', { dndFinalOnly: true }, false, ['flyby', 'abduction']],
    ['the setting absent: every reminder', {}, true, ['flyby', 'abduction']],
    ['the setting not a boolean: every reminder', { dndFinalOnly: 'true' }, true, ['flyby', 'abduction']],
  ])('%s', async (_, settings, doNotDisturb, stages) => {
    startHost({
      events: [meeting('m1', T0 + 10 * MIN + 1000)],
      reminders: [10, 1],
      desktop: { locked: false, doNotDisturb },
      ...settings,
    });
    await startOverlay(standIns(1000));
    await advance(11 * MIN);
    expect(log.map((f) => f.stage)).toEqual(stages);
  });

  test('a crossing kept back flies when "Do Not Disturb" ends within its minute', async () => {
    const host = startHost({
      events: [meeting('m1', T0 + 10 * MIN + 1000)],
      reminders: [10],
      desktop: { locked: false, doNotDisturb: true },
      dndFinalOnly: true,
    });
    await startOverlay(standIns(1000));
    await advance(20000);
    expect(log).toEqual([]);
    host.dispatch('desktop-state', { locked: false, doNotDisturb: false });
    await advance(5000);
    expect(log.map((f) => f.stage)).toEqual(['flyby']);
  });
});

describe('final alarms waiting for one another, answered from the keyboard or held by the lock', () => {
  const locked = { locked: true, doNotDisturb: false };
  const unlocked = { locked: false, doNotDisturb: false };
  const cardTitle = () => stage.querySelector('.abduct-card .card-title')?.textContent ?? null;

  test('dismissed from the keyboard, a real card gives way to the one of the same minute, which notifies when it times out', async () => {
    const [m1, m2] = [meeting('m1', T0 + MIN), meeting('m2', T0 + MIN)];
    const host = startHost({ events: [m1, m2] });
    await startOverlay();
    await advance(10000 + ARRIVAL_MS);
    expect(cardTitle()).toBe('Riunione m1');
    expect(stage.querySelector('.abduct-card .card-also').textContent).toBe('Alla stessa ora anche «Riunione m2»');
    expect(await command(host, 'dismiss')).toEqual({ ok: true });
    await advance(ARRIVAL_MS + 100);
    expect(cardTitle()).toBe('Riunione m2');
    await advance(ALARM_TIMEOUT_MS);
    expect(cardTitle()).toBeNull();
    expect(host.callsOf('notify_meeting_started').map((n) => n.id)).toEqual(['m2']);
    expect(host.callsOf('opener.open_url')).toEqual([]);
  });

  test('a lock holds the alarm on screen and the one queued behind it; at the unlock they fly in turn, under the lock\'s 10 minutes', async () => {
    const host = startHost({ events: [meeting('m1', T0 + MIN), meeting('m2', T0 + 2 * MIN)] });
    const overlay = await startOverlay(standIns(2 * MIN));
    await advance(90000); // m1 on screen since 0:05; m2 due at 1:00, queued
    expect(log.map((f) => f.id)).toEqual(['m1']);
    host.dispatch('desktop-state', locked);
    await advance(0);
    expect(overlay.flying).toBe(false);
    expect(overlay.held.map((h) => h.event.id)).toEqual(['m1', 'm2']);
    await advance(5 * MIN + 30000 - 90000);
    expect(log).toHaveLength(1);
    host.dispatch('desktop-state', unlocked);
    await advance(10 * MIN);
    // m2 flies 5½ minutes after its start: a queued alarm alone would have
    // been given up after 5.
    expect(log.map((f) => [f.id, f.stage, f.at - T0])).toEqual([
      ['m1', 'abduction', 5000],
      ['m1', 'abduction', 5 * MIN + 30000],
      ['m2', 'abduction', 7 * MIN + 30000],
    ]);
    expect(overlay.held).toEqual([]);
    expect(host.callsOf('notify_meeting_started')).toEqual([]);
  });

  test('unlocked too late, the alarm that was on screen and the one queued behind it are both notified', async () => {
    const host = startHost({ events: [meeting('m1', T0 + MIN), meeting('m2', T0 + 2 * MIN)] });
    const overlay = await startOverlay(standIns(2 * MIN));
    await advance(90000);
    host.dispatch('desktop-state', locked);
    await advance(13 * MIN - 90000);
    host.dispatch('desktop-state', unlocked);
    await advance(MIN);
    expect(log).toHaveLength(1);
    expect(overlay.held).toEqual([]);
    expect(host.callsOf('notify_meeting_started').map((n) => n.id)).toEqual(['m1', 'm2']);
  });
});
