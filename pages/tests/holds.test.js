import { describe, expect, test } from 'vitest';
import {
  PAUSE_MS,
  afterRefresh,
  canSnooze,
  dueSnooze,
  isPaused,
  noHolds,
  pause,
  resume,
  settle,
  snooze,
  snoozeFlown,
} from '../src/overlay/holds.js';
import { dayAgenda } from '../src/overlay/day-agenda.js';

const MIN = 60000;
const T0 = new Date(2026, 2, 2, 9, 0, 0).getTime(); // local time: the day agenda is by local day
const meeting = (id, start, more = {}) => ({ id, title: `Riunione ${id}`, start, link: null, character: 'cat', ...more });
const m1 = meeting('m1', T0 + 10 * MIN);

// `times` snoozes of m1, each at `at` and flown right after.
function snoozedTimes(times, at = m1.start - MIN) {
  let holds = noHolds();
  for (let i = 0; i < times; i += 1) holds = snoozeFlown(snooze(holds, m1, 'cat', at), m1.id);
  return holds;
}

describe('snooze', () => {
  test.each([
    ['a minute before the start: back at the start', -MIN, 0],
    ['exactly 30 s before: back at the start', -30000, 0],
    ['29.999 s before: back 2 minutes later', -29999, -29999 + 2 * MIN],
    ['at the start: back 2 minutes later', 0, 2 * MIN],
    ['10 minutes after the start: back 2 minutes later', 10 * MIN, 12 * MIN],
    ['exactly 15 minutes after the start: back 2 minutes later', 15 * MIN, 17 * MIN],
  ])('clicked %s', (_, clickFromStart, dueFromStart) => {
    const holds = snooze(noHolds(), m1, 'train', m1.start + clickFromStart);
    expect(holds.snoozes.m1).toEqual({ count: 1, due: m1.start + dueFromStart, character: 'train', event: m1 });
    // The snoozed alarm is kept as plain data.
    expect(JSON.parse(JSON.stringify(holds))).toEqual(holds);
  });

  test.each([
    ['never snoozed, a minute before', 0, -MIN, true],
    ['snoozed twice', 2, -MIN, true],
    ['snoozed three times', 3, -MIN, false],
    ['15 minutes after the start', 0, 15 * MIN, true],
    ['15 minutes and 1 ms after the start', 0, 15 * MIN + 1, false],
  ])('a meeting %s can be snoozed: %s', (_, times, fromStart, allowed) => {
    const holds = snoozedTimes(times);
    expect(canSnooze(holds, m1, m1.start + fromStart)).toBe(allowed);
    const after = snooze(holds, m1, 'cat', m1.start + fromStart);
    expect(after.snoozes.m1?.count ?? 0).toBe(allowed ? times + 1 : times);
  });

  test('the alarm is due from its time until it has flown, the earliest first, and waits as long as it must', () => {
    const m2 = meeting('m2', T0 + 11 * MIN);
    let holds = snooze(noHolds(), m2, 'ufo', m2.start - 5 * MIN); // back at T0 + 11 min
    holds = snooze(holds, m1, 'cat', m1.start - MIN); // back at T0 + 10 min
    expect(dueSnooze(holds, m1.start - 1)).toBeNull();
    expect(dueSnooze(holds, m1.start)).toMatchObject({ character: 'cat', event: m1 });
    // Kept back by other flights for ten minutes, it is still due.
    expect(dueSnooze(holds, m1.start + 10 * MIN).event).toBe(m1);
    holds = snoozeFlown(holds, 'm1');
    expect(dueSnooze(holds, m2.start + 10 * MIN)).toMatchObject({ character: 'ufo', event: m2 });
    holds = snoozeFlown(holds, 'm2');
    expect(dueSnooze(holds, m2.start + 10 * MIN)).toBeNull();
    expect(holds.snoozes.m1.count).toBe(1);
  });

  test.each([
    ['still in the feed, moved title', [meeting('m1', m1.start, { title: 'Nuovo titolo' })], m1.start - 2 * MIN, 'Nuovo titolo'],
    ['gone from the feed', [meeting('other', m1.start)], m1.start - 2 * MIN, null],
    ['moved to another time (a new id)', [meeting('m1-moved', m1.start + MIN)], m1.start - 2 * MIN, null],
    ['started before the refreshed window', [], m1.start + 1, m1.title],
  ])('a refresh with the meeting %s', (_, events, windowStart, title) => {
    const holds = afterRefresh(snooze(noHolds(), m1, 'cat', m1.start - MIN), events, windowStart);
    expect(holds.snoozes.m1?.event.title ?? null).toBe(title);
  });

  test('the count of a meeting that can no longer be snoozed is forgotten, a waiting alarm is not', () => {
    const flown = snoozedTimes(1);
    expect(settle(flown, m1.start + 15 * MIN).snoozes.m1.count).toBe(1);
    expect(settle(flown, m1.start + 15 * MIN + 1).snoozes).toEqual({});
    const waiting = snooze(noHolds(), m1, 'cat', m1.start + 15 * MIN);
    expect(settle(waiting, m1.start + 60 * MIN).snoozes.m1.due).toBe(m1.start + 17 * MIN);
  });
});

describe('pause', () => {
  test('lasts an hour, or until resumed', () => {
    const paused = pause(noHolds(), T0);
    expect(isPaused(paused, T0)).toBe(true);
    expect(isPaused(paused, T0 + PAUSE_MS - 1)).toBe(true);
    expect(isPaused(paused, T0 + PAUSE_MS)).toBe(false);
    expect(settle(paused, T0 + PAUSE_MS).pausedUntil).toBeNull();
    expect(isPaused(resume(paused, T0 + MIN), T0 + MIN)).toBe(false);
  });

  test.each([
    // [when the snooze is due, from the pause's start; when the pause ends; kept]
    ['due during the pause, which ends by itself an hour later', 10 * MIN, null, false],
    ['due during the pause, resumed 59 s later', 10 * MIN, 10 * MIN + 59000, true],
    ['due during the pause, resumed 60 s later', 10 * MIN, 11 * MIN, false],
    ['due 30 s before the pause ends by itself', PAUSE_MS - 30000, null, true],
    ['due after the pause', PAUSE_MS + MIN, null, true],
  ])('a snoozed alarm %s is kept: %s', (_, dueFromPause, resumedAt, kept) => {
    const start = T0 + dueFromPause;
    const m = meeting('m', start);
    let holds = pause(snooze(noHolds(), m, 'cat', start - MIN), T0);
    expect(dueSnooze(holds, Math.min(start, T0 + PAUSE_MS - 1))).toBeNull(); // nothing flies while paused
    holds = resumedAt === null ? settle(holds, T0 + 2 * PAUSE_MS) : resume(holds, T0 + resumedAt);
    expect(holds.pausedUntil).toBeNull();
    expect(dueSnooze(holds, Math.max(start, T0 + (resumedAt ?? PAUSE_MS)))?.event ?? null).toEqual(kept ? m : null);
  });
});

describe('dayAgenda', () => {
  const at = (h, m) => new Date(2026, 2, 2, h, m).getTime();
  const events = [
    meeting('past', at(8, 30)),
    meeting('now', T0, { link: 'https://meet.google.com/abc' }),
    ...[1, 2, 3, 4, 5].map((h) => meeting(`later-${h}`, at(9 + h, 5 * h))),
    meeting('tomorrow', at(24, 0)),
  ];

  test('the next five meetings of the rest of today, with their time, title and link', () => {
    expect(dayAgenda(events, noHolds(), T0)).toEqual({
      meetings: [
        { time: '09:00', title: 'Riunione now', link: 'https://meet.google.com/abc', series: null },
        { time: '10:05', title: 'Riunione later-1', link: null, series: null },
        { time: '11:10', title: 'Riunione later-2', link: null, series: null },
        { time: '12:15', title: 'Riunione later-3', link: null, series: null },
        { time: '13:20', title: 'Riunione later-4', link: null, series: null },
      ],
      pausedUntil: null,
    });
  });

  test('moves on with time, leaves tomorrow out, and tells until when the reminders are paused', () => {
    const day = dayAgenda(events, pause(noHolds(), at(14, 0)), at(14, 1));
    expect(day.meetings.map((m) => m.title)).toEqual(['Riunione later-5']);
    expect(day.pausedUntil).toBe('15:00');
    expect(dayAgenda(events, noHolds(), at(23, 59)).meetings).toEqual([]);
  });
});
