import { describe, expect, test } from 'vitest';
import {
  REUSE_PARSE_MS,
  readBadly,
  readWell,
  reusableParse,
  staleWarning,
  unknownCalendar,
} from '../src/overlay/calendar-state.js';
import { clockTime } from '../src/overlay/day-agenda.js';

const NOW = new Date(2026, 2, 2, 15, 30).getTime();
const HOUR = 3600000;
const calendar = { id: 'cal-1', name: 'Lavoro' };
const MIN = 60000;
const events = [{ id: 'a', start: NOW + 10 * MIN }, { id: 'b', start: NOW + 20 * HOUR }];
const parsed = { from: NOW - 60000, to: NOW + 24 * HOUR, events, overLimit: 0 };

describe('what is known of a calendar', () => {
  test('a failure keeps the text and meetings and the time of the first failure', () => {
    const good = readWell(unknownCalendar(), { text: 'T', version: 'v', parsed }, NOW - HOUR);
    const once = readBadly(good, 'HTTP 503 Service Unavailable', NOW);
    const twice = readBadly(once, 'error sending request', NOW + 60000);
    expect(twice).toMatchObject({ text: 'T', version: 'v', parsed, goodAt: NOW - HOUR, failingSince: NOW });
    expect(twice.reason).toBe('error sending request');
    expect(readWell(twice, { text: 'U', version: 'w', parsed }, NOW + 120000)).toMatchObject({
      text: 'U',
      failingSince: null,
      reason: null,
    });
  });

  test.each([
    ['a good read before, today', NOW - HOUR, NOW - 5 * 60000, `⚠️ «Lavoro» non aggiornato dalle ${clockTime(NOW - HOUR)}`],
    ['no good read', null, NOW - 5 * 60000, `⚠️ «Lavoro» non aggiornato dalle ${clockTime(NOW - 5 * 60000)}`],
    [
      'a copy of an earlier day',
      new Date(2026, 1, 27, 9, 5).getTime(),
      NOW - 60000,
      `⚠️ «Lavoro» non aggiornato dalle ${clockTime(new Date(2026, 1, 27, 9, 5).getTime())} del 27/2`,
    ],
  ])('the warning with %s', (_, goodAt, failingSince, line) => {
    const state = { ...unknownCalendar(), goodAt, failingSince, reason: 'HTTP 404 Not Found' };
    expect(staleWarning(calendar, state, NOW)).toEqual({ id: 'cal-1', line, reason: 'HTTP 404 Not Found' });
    expect(staleWarning(calendar, { ...state, reason: null }, NOW)).toBe(null);
  });

  test.each([
    ['the same window', NOW - 60000, NOW + 24 * HOUR, ['a', 'b']],
    ['moved on 20 minutes, a meeting passed', NOW + 20 * MIN, NOW + 20 * MIN + 24 * HOUR + MIN, ['b']],
    ['moved past the reuse span', NOW, NOW + 24 * HOUR + REUSE_PARSE_MS + 1, null],
    ['a window that starts earlier', NOW - 2 * HOUR, NOW + 23 * HOUR, null],
  ])('a parse serves %s', (_, from, to, ids) => {
    const state = { ...unknownCalendar(), text: 'T', parsed };
    expect(reusableParse(state, from, to)?.events.map((e) => e.id) ?? null).toEqual(ids);
  });

  test('a parse that left meetings out over the limit is never reused', () => {
    const state = { ...unknownCalendar(), text: 'T', parsed: { ...parsed, overLimit: 3 } };
    expect(reusableParse(state, parsed.from, parsed.to)).toBe(null);
  });
});

describe('the time of day in the tray, the cards and the warnings', () => {
  // Written out by hand, it must read as Italian writes it.
  const italian = new Intl.DateTimeFormat('it-IT', { hour: '2-digit', minute: '2-digit' });
  test.each([
    [0, 0],
    [0, 7],
    [9, 5],
    [12, 30],
    [23, 59],
  ])('%i:%i reads as it-IT gives it', (hour, minute) => {
    const at = new Date(2026, 2, 2, hour, minute, 42).getTime();
    expect(clockTime(at)).toBe(italian.format(at));
    expect(clockTime(at)).toMatch(/^\d\d:\d\d$/);
  });
});
