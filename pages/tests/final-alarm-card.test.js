// What every character's final alarm does for the scheduler: its card names
// the other meetings of the same minute, it tells when the card is up, and
// a crossing or a snail's trip ends when its flight is aborted.
import { describe, expect, test, vi } from 'vitest';
import { LINK, NOW, advance, advanceUntil, pagePerTest, request, startFlight, timing } from './flight-harness.js';
import { characterClasses } from '../src/overlay/flights.js';
import { alsoStartingText, createAlertCard } from '../src/overlay/widgets.js';
import { FINAL_ALARM_LATEST_MS, nextFinalAlarm, queueFinalAlarm } from '../src/overlay/final-alarms.js';

vi.mock('../src/overlay/sounds.js');

const page = pagePerTest();
const event = { id: 'm1', title: 'Sprint review', start: NOW + 10000, link: LINK };
const other = (n) => ({ id: `o${n}`, title: `Altra <${n}>`, start: NOW + 10000, link: null });
const card = () => page.stage.querySelector('.abduct-card');

describe.each(Object.keys(characterClasses))('the %s', (id) => {
  test('names the other meetings of the same minute under the title, and tells when its card is up', async () => {
    const onAlarm = vi.fn();
    startFlight(new characterClasses[id](timing()), page, request({ stage: 'abduction', event, alsoStarting: [other(1)] }), {
      onAlarm,
    });
    await advanceUntil(() => card()?.isConnected);
    expect(onAlarm).toHaveBeenCalledTimes(1);
    const lines = [...card().children].map((c) => c.className);
    expect(lines.slice(0, 4)).toEqual(['card-label', 'card-title', 'card-also', 'card-count']);
    expect(card().querySelector('.card-also').textContent).toBe('Alla stessa ora anche «Altra <1>»');
  });

  test('ends a crossing at once when its flight is aborted', async () => {
    const abort = new AbortController();
    const stage = id === 'snail' ? 'flyby' : 'hover'; // the snail's trip is 10 minutes
    const flight = startFlight(new characterClasses[id](timing()), page, request({ stage }), { signal: abort.signal });
    await advance(1000);
    expect(flight.done).toBe(false);
    abort.abort();
    await advance(0);
    expect(flight.done).toBe(true);
    expect(page.stage.querySelector('.clickable')).toBeNull();
  });
});

test('only the snail flies a final alarm as a trip first, and goes on with it later', () => {
  const finalAlarm = request({ stage: 'abduction' });
  expect(Object.entries(characterClasses).map(([id, C]) => [id, new C(timing()).startsAsFinalAlarm(finalAlarm)])).toEqual([
    ['ufo', true],
    ['train', true],
    ['cat', true],
    ['snail', false],
    ['plane', true],
  ]);
  expect(new characterClasses.ufo(timing()).startsAsFinalAlarm(request({ stage: 'hover' }))).toBe(false);
  // Only a snail's trip goes on after another meeting's final alarm, and only before the start.
  const goesOn = (id, at) => new characterClasses[id](timing()).goesOnAfterInterruption?.(request(), at) ?? null;
  expect(Object.keys(characterClasses).map((id) => goesOn(id, NOW))).toEqual([null, null, null, true, null]);
  expect(goesOn('snail', NOW + 10 * 60000)).toBe(false);
});

test.each([
  [[other(1)], 'Alla stessa ora anche «Altra <1>»'],
  [[other(1), other(2)], 'Alla stessa ora anche «Altra <1>» e «Altra <2>»'],
  [[1, 2, 3].map(other), 'Alla stessa ora anche «Altra <1>», «Altra <2>» e «Altra <3>»'],
  [[1, 2, 3, 4].map(other), 'Alla stessa ora anche «Altra <1>», «Altra <2>», «Altra <3>» e un’altra'],
  [[1, 2, 3, 4, 5].map(other), 'Alla stessa ora anche «Altra <1>», «Altra <2>», «Altra <3>» e altre 2'],
])('the line of the others: %j', (events, text) => {
  expect(alsoStartingText(events)).toBe(text);
});

test('a card with no others at the same time has no such line', () => {
  const { element } = createAlertCard({ event, label: 'L', joinText: 'J', dismissText: 'D', clock: timing().clock });
  expect(element.querySelector('.card-also')).toBeNull();
});

describe('the queue of final alarms held back', () => {
  const held = (id, start) => ({ event: { id, start }, stage: 'abduction' });
  const always = () => true;

  test('keeps them in the order they fell due, each meeting once', () => {
    let queue = queueFinalAlarm([], 'ufo', held('a', NOW));
    queue = queueFinalAlarm(queue, 'cat', held('b', NOW));
    queue = queueFinalAlarm(queue, 'ufo', held('a', NOW));
    expect(queue.map((q) => [q.character, q.request.event.id])).toEqual([
      ['ufo', 'a'],
      ['cat', 'b'],
    ]);
  });

  test.each([
    ['flies one whose meeting starts later', NOW + 60000, always, 'a'],
    ['flies one whose meeting started 5 minutes ago', NOW - FINAL_ALARM_LATEST_MS, always, 'a'],
    ['drops one whose meeting started more than 5 minutes ago', NOW - FINAL_ALARM_LATEST_MS - 1, always, 'b'],
    ['drops one no longer to be reminded of', NOW, (e) => e.id !== 'a', 'b'],
  ])('%s', (_, start, stillDue, first) => {
    const queue = [
      { character: 'ufo', request: held('a', start) },
      { character: 'ufo', request: held('b', NOW) },
    ];
    const { next, rest } = nextFinalAlarm(queue, NOW, stillDue);
    expect(next.request.event.id).toBe(first);
    expect(rest).toEqual(first === 'a' ? [queue[1]] : []);
  });
});
