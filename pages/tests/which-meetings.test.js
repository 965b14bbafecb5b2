// Which meetings are listed and reminded of, and the silenced series as the
// settings record keeps them.
import { describe, expect, test } from 'vitest';
import { installFakeHost } from './fake-host.js';
import { isListed, remindsOf } from '../src/overlay/which-meetings.js';
import { dueReminders } from '../src/overlay/reminders.js';
import { restoreSeries, seriesOf, silenceSeries, silencedSeries } from '../src/silenced-series.js';

const T0 = Date.UTC(2026, 2, 2, 9, 0, 0);
const LINK = 'https://zoom.us/j/1';
const meeting = (more = {}) => ({
  id: `s-${T0}`,
  uid: 's',
  calendar: 'cal-1',
  title: 'Standup',
  start: T0 + 600000,
  link: LINK,
  allDay: false,
  ...more,
});
const series = { uid: 's', calendar: 'cal-1', title: 'Standup' };

test.each([
  ['a meeting', meeting(), {}, true, true],
  ['an all-day event', meeting({ allDay: true }), {}, false, false],
  ['a meeting without link', meeting({ link: null }), {}, true, true],
  ['a meeting without link, links only', meeting({ link: null }), { onlyWithLink: true }, true, false],
  ['a meeting with a link, links only', meeting(), { onlyWithLink: true }, true, true],
  ['links only written as text', meeting({ link: null }), { onlyWithLink: 'true' }, true, true],
  ['a silenced series', meeting(), { silencedSeries: [series] }, false, false],
  ['the same UID in another calendar', meeting({ calendar: 'cal-2' }), { silencedSeries: [series] }, true, true],
  ['another series of the calendar', meeting({ uid: 't' }), { silencedSeries: [series] }, true, true],
  ['an event without UID, whatever is silenced', meeting({ uid: null }), { silencedSeries: [{ ...series, uid: null }] }, true, true],
  ['a record whose silenced series is no list', meeting(), { silencedSeries: 'all' }, true, true],
])('%s: listed %s, reminded of %s', (_, event, settings, listed, reminded) => {
  expect(isListed(event, settings)).toBe(listed);
  expect(remindsOf(event, settings)).toBe(reminded);
  const due = dueReminders([event], { reminders: [10], ...settings }, T0, new Set());
  expect(due.length).toBe(reminded ? 1 : 0);
});

test('the series of a meeting, none without UID or calendar', () => {
  expect(seriesOf(meeting())).toEqual(series);
  expect(seriesOf(meeting({ uid: null }))).toBeNull();
  expect(seriesOf(meeting({ uid: '' }))).toBeNull();
  expect(seriesOf({ uid: 's' })).toBeNull();
  expect(seriesOf(null)).toBeNull();
  expect(seriesOf(meeting({ title: 5 }))).toEqual({ ...series, title: '' });
});

test('a hand-edited list keeps only the entries that name a series', () => {
  const list = [series, 7, null, { uid: 'u' }, { uid: 'v', calendar: 'cal-1' }, { uid: 'w', calendar: 'cal-1', title: 3, x: 1 }];
  expect(silencedSeries({ silencedSeries: list })).toEqual([
    series,
    { uid: 'v', calendar: 'cal-1', title: '' },
    { uid: 'w', calendar: 'cal-1', title: '' },
  ]);
});

describe('silencing and restoring', () => {
  const stored = { calendars: [], reminders: [5], soundEnabled: false, theme: 'dark' };

  test('change the stored record at once, once per series, and tell every page', async () => {
    const host = installFakeHost({ store: { settings: stored } });
    const changed = [];
    await host.listen('settings-changed', () => changed.push(host.stored('settings').silencedSeries));
    await silenceSeries(series);
    await silenceSeries({ ...series, title: 'Standup (nuovo)' });
    const other = { uid: 'o', calendar: 'cal-2', title: 'Altro' };
    await silenceSeries(other);
    expect(host.stored('settings')).toEqual({
      ...stored,
      escalationEnabled: true,
      speedFactor: 1,
      silencedSeries: [{ ...series, title: 'Standup (nuovo)' }, other],
    });
    await restoreSeries(series);
    expect(host.stored('settings').silencedSeries).toEqual([other]);
    expect(changed.map((list) => list.length)).toEqual([1, 1, 2, 1]);
  });

  test('a store that cannot save rejects, and tells no page', async () => {
    const host = installFakeHost({ store: { settings: stored } });
    host.handle('store.save', () => {
      throw 'disco pieno';
    });
    let told = false;
    await host.listen('settings-changed', () => {
      told = true;
    });
    await expect(silenceSeries(series)).rejects.toBe('disco pieno');
    expect(told).toBe(false);
  });
});
