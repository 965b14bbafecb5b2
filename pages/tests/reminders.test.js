import { describe, expect, test } from 'vitest';
import { dueReminders, nextDueAt, stageForOffset } from '../src/overlay/reminders.js';

const MIN = 60000;
const T0 = Date.UTC(2026, 2, 2, 9, 0, 0);
const meeting = (id, start) => ({ id, title: `Riunione ${id}`, start, link: null, character: 'cat' });
const settings = (more = {}) => ({
  calendars: [],
  reminders: [10, 5, 1],
  soundEnabled: true,
  escalationEnabled: true,
  speedFactor: 1.4,
  ...more,
});

// m1's 10-minute reminder is due at T0, its 1-minute one at T0 + 9 min.
const m1 = meeting('m1', T0 + 10 * MIN);
const m2 = meeting('m2', T0 + 10 * MIN + 30000);

describe('dueReminders', () => {
  test.each([
    ['exactly at the due time', [m1], {}, T0, [], ['m1@10']],
    ['one millisecond before it', [m1], {}, T0 - 1, [], []],
    ['at the last millisecond of its minute', [m1], {}, T0 + MIN - 1, [], ['m1@10']],
    ['one minute after: its window has passed', [m1], {}, T0 + MIN, [], []],
    ['already fired', [m1], {}, T0 + 30000, ['m1@10'], []],
    ['another reminder of the meeting fired', [m1], {}, T0 + 30000, ['m1@5', 'm2@10'], ['m1@10']],
    ['an offset the settings do not hold', [m1], { reminders: [5, 1] }, T0, [], []],
    ['at the start, by the 1-minute reminder', [m1], {}, T0 + 9 * MIN + 59999, [], ['m1@1']],
    ['two meetings in the same minute: the earlier first', [m1, m2], {}, T0 + 40000, [], ['m1@10', 'm2@10']],
    ['the later meeting alone once the earlier one has flown', [m1, m2], {}, T0 + 40000, ['m1@10'], ['m2@10']],
    ['no meeting', [], {}, T0, [], []],
  ])('%s', (_, events, more, now, fired, keys) => {
    const firedKeys = new Set(fired);
    const due = dueReminders(events, settings(more), now, firedKeys);
    expect(due.map((d) => d.key)).toEqual(keys);
    expect([...firedKeys]).toEqual(fired);
  });

  test('the request carries the meeting, its stage, the sound and speed settings, the next three meetings and those of the same minute', () => {
    const later = [1, 2, 3, 4].map((h) => meeting(`later-${h}`, m1.start + h * 3600000));
    const sameStart = meeting('same', m1.start);
    const events = [meeting('before', T0), m1, sameStart, ...later];
    const [due] = dueReminders(events, settings(), T0 + 9 * MIN, new Set());
    expect(due.request).toEqual({
      event: m1,
      stage: 'abduction',
      soundEnabled: true,
      speedFactor: 1.4,
      agenda: later.slice(0, 3),
      alsoStarting: [sameStart],
    });
  });
});

describe('nextDueAt', () => {
  test.each([
    ['the earliest reminder ahead', [m1, m2], {}, T0 - MIN, [], T0],
    ['one due a moment ago still counts', [m1], {}, T0 + 30000, [], T0],
    ['one whose minute has passed does not', [m1], {}, T0 + MIN, [], T0 + 5 * MIN],
    ['fired ones do not', [m1, m2], {}, T0, ['m1@10'], T0 + 30000],
    ['the offsets of the settings only', [m1], { reminders: [1] }, T0, [], T0 + 9 * MIN],
    ['none left', [m1], {}, T0 + 9 * MIN, ['m1@1'], null],
    ['no meeting', [], {}, T0, [], null],
  ])('%s', (_, events, more, now, fired, expected) => {
    expect(nextDueAt(events, settings(more), now, new Set(fired))).toBe(expected);
  });
});

describe('stageForOffset', () => {
  test.each([
    [30, true, 'flyby'],
    [8, true, 'flyby'],
    [7, true, 'hover'],
    [5, true, 'hover'],
    [2, true, 'hover'],
    [1, true, 'abduction'],
    [0.5, true, 'abduction'],
    [1, false, 'flyby'],
    [5, false, 'flyby'],
    [1, undefined, 'abduction'],
  ])('%s minutes with escalation %s: %s', (minutes, escalationEnabled, stage) => {
    expect(stageForOffset(minutes, escalationEnabled)).toBe(stage);
  });
});
