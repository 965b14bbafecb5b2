// The snooze button of every character's final-alarm card.
import { describe, expect, test, vi } from 'vitest';
import { LINK, NOW, advance, advanceUntil, pagePerTest, request, startFlight, timerCount, timing } from './flight-harness.js';
import { characterClasses } from '../src/overlay/flights.js';

const page = pagePerTest();
// The snail shows its card on arrival, at the start: 10 s away, its shortest trip.
const event = { id: 'm1', title: 'Sprint review', start: NOW + 10000, link: LINK };
const finalAlarm = (id, handlers) =>
  startFlight(new characterClasses[id](timing()), page, request({ stage: 'abduction', event }), handlers);
const card = () => page.stage.querySelector('.abduct-card');

describe.each(Object.keys(characterClasses))('the %s', (id) => {
  test('offers a snooze after its other buttons when asked, which ends the flight once', async () => {
    const onSnooze = vi.fn();
    const flight = finalAlarm(id, { onSnooze });
    await advanceUntil(() => card()?.isConnected);
    const buttons = [...card().querySelectorAll('.card-buttons > button')];
    expect(buttons.map((b) => b.className)).toEqual(['join', 'dismiss', 'snooze']);
    expect(buttons[2].textContent).toBe('⏰ Posticipa');
    buttons[2].click();
    buttons[2].click();
    await advance(100);
    expect(onSnooze).toHaveBeenCalledTimes(1);
    expect(flight.handlers.onJoin).not.toHaveBeenCalled();
    expect(flight.done).toBe(true);
    expect(page.dim.classList.contains('on')).toBe(false);
    await advance(5000); // short-lived puffs go
    expect(timerCount()).toBe(0);
  });

  test('has no snooze button unless asked', async () => {
    finalAlarm(id, {});
    await advanceUntil(() => card()?.isConnected);
    expect([...card().querySelectorAll('.card-buttons > button')].map((b) => b.className)).toEqual(['join', 'dismiss']);
  });
});
