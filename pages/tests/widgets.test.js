import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fakeTime } from './fake-time.js';
import {
  clockLabel,
  createAlertCard,
  easeOutCubic,
  hideDim,
  minutesLabel,
  showDim,
} from '../src/overlay/widgets.js';

const NOW = Date.UTC(2026, 2, 2, 9, 0, 0);

describe('countdown texts', () => {
  test.each([
    [600000, 'tra 10 min'],
    [90000, 'tra 2 min'],
    [89000, 'tra 1 minuto'],
    [30000, 'tra 1 minuto'],
    [29000, 'ORA!'],
    [0, 'ORA!'],
    [-120000, 'ORA!'],
  ])('minutesLabel with the start %i ms away gives %s', (ms, text) => {
    expect(minutesLabel(NOW + ms, NOW)).toBe(text);
  });

  test.each([
    [61000, '1:01'],
    [500, '0:01'],
    [400, 'IN CORSO!'],
    [-5000, 'IN CORSO!'],
    [3600000, '60:00'],
    [600000, '10:00'],
    [59000, '0:59'],
  ])('clockLabel with the start %i ms away gives %s', (ms, text) => {
    expect(clockLabel(NOW + ms, NOW)).toBe(text);
  });

  test.each([
    [0, 0],
    [0.5, 0.875],
    [1, 1],
  ])('easeOutCubic(%f) = %f', (t, eased) => {
    expect(easeOutCubic(t)).toBeCloseTo(eased, 12);
  });
});

describe('createAlertCard', () => {
  let time;
  beforeEach(() => {
    time = fakeTime(NOW);
  });
  const options = (more = {}) => ({
    event: { id: 'e1', title: 'Standup', start: NOW + 61000, link: null },
    label: 'ETICHETTA',
    joinText: 'Entra',
    dismissText: 'Ignora',
    onJoin: vi.fn(),
    onDismiss: vi.fn(),
    clock: time.clock,
    ...more,
  });

  test.each([
    [{}, ['abduct-card', 'clickable']],
    [{ theme: 'amber' }, ['abduct-card', 'clickable', 'theme-amber']],
    [{ theme: 'rose', noFloat: true }, ['abduct-card', 'clickable', 'theme-rose', 'no-float']],
    [{ noFloat: false }, ['abduct-card', 'clickable']],
  ])('options %o give the classes %o', (more, classes) => {
    const { element } = createAlertCard(options(more));
    expect([...element.classList]).toEqual(classes);
  });

  test('holds label, title, countdown and the two buttons, in this order', () => {
    const { element } = createAlertCard(options());
    expect([...element.children].map((c) => [c.className, c.textContent])).toEqual([
      ['card-label', 'ETICHETTA'],
      ['card-title', 'Standup'],
      ['card-count', '1:01'],
      ['card-buttons', 'EntraIgnora'],
    ]);
    const buttons = element.querySelectorAll('.card-buttons > button');
    expect([...buttons].map((b) => [b.className, b.textContent])).toEqual([
      ['join', 'Entra'],
      ['dismiss', 'Ignora'],
    ]);
    expect(element.isConnected).toBe(false);
  });

  test('shows markup in its texts literally', () => {
    const markup = '<img src=x onerror="alert(1)"> R&D <b>';
    const { element } = createAlertCard(
      options({ event: { title: markup, start: NOW + 5000 }, label: markup, joinText: markup, dismissText: markup }),
    );
    for (const selector of ['.card-label', '.card-title', '.join', '.dismiss']) {
      expect(element.querySelector(selector).textContent).toBe(markup);
    }
    expect(element.querySelector('img, b')).toBeNull();
  });

  test('counts down every 500 ms from its creation, in the page or not, until disposed', async () => {
    const card = createAlertCard(options());
    const count = card.element.querySelector('.card-count');
    await time.advance(1000);
    expect(count.textContent).toBe('1:00');
    document.body.append(card.element);
    await time.advance(30000);
    expect(count.textContent).toBe('0:30');
    card.dispose();
    await time.advance(10000);
    expect(count.textContent).toBe('0:30');
    expect(time.timerCount()).toBe(0);
    card.element.remove();
  });

  test('its buttons call back and leave the card where it is', () => {
    const opts = options();
    const { element } = createAlertCard(opts);
    document.body.append(element);
    element.querySelector('.join').click();
    element.querySelector('.dismiss').click();
    expect(opts.onJoin).toHaveBeenCalledTimes(1);
    expect(opts.onDismiss).toHaveBeenCalledTimes(1);
    expect(element.isConnected).toBe(true);
    element.remove();
  });

  test('asked for a snooze, gives a third button after the dismiss button, which calls back', () => {
    const opts = options({ snoozeText: '⏰ Posticipa', onSnooze: vi.fn() });
    const { element } = createAlertCard(opts);
    const buttons = [...element.querySelectorAll('.card-buttons > button')];
    expect(buttons.map((b) => [b.className, b.textContent, b.type])).toEqual([
      ['join', 'Entra', 'button'],
      ['dismiss', 'Ignora', 'button'],
      ['snooze', '⏰ Posticipa', 'button'],
    ]);
    buttons[2].click();
    expect(opts.onSnooze).toHaveBeenCalledTimes(1);
    expect(opts.onDismiss).not.toHaveBeenCalled();
  });
});

test.each([
  [undefined, ['on']],
  ['teal', ['on', 'theme-teal']],
])('the dim layer shows with theme %s and hides completely', (theme, shown) => {
  const dim = document.createElement('div');
  showDim(dim, theme);
  expect([...dim.classList]).toEqual(shown);
  hideDim(dim);
  expect([...dim.classList]).toEqual([]);
});
