import { describe, expect, test, vi } from 'vitest';
import * as sounds from '../src/overlay/sounds.js';
import { SnailCharacter, tripTime } from '../src/overlay/characters/snail.js';
import {
  H,
  LINK,
  NOW,
  W,
  advance,
  advanceUntil,
  expectLeftAsFound,
  pagePerTest,
  position,
  px,
  request,
  setUpPage,
  startFlight,
  timerCount,
  timing,
} from './flight-harness.js';

vi.mock('../src/overlay/sounds.js');

const page = pagePerTest();

const startingIn = (ms, more = {}) =>
  startFlight(new SnailCharacter(timing()), page, request({ event: { title: 'Standup', start: NOW + ms, link: LINK }, ...more }));
const $ = (selector) => page.stage.querySelector(selector);
const arrived = () => $('.abduct-card') !== null;
const pathY = H - 150;

test.each([
  [40000, 40000],
  [10000, 10000],
  [5000, 10000],
  [-60000, 10000],
  [900000, 900000],
  [30 * 60000, 900000],
])('a meeting %i ms away gives a trip of %i ms', (lead, trip) => {
  expect(tripTime(NOW + lead, NOW)).toBe(trip);
});

describe('the trip', () => {
  test('the slime trail, then the walker: the chip with title and countdown over the snail', () => {
    startingIn(40000, { event: { title: '<em>Daily</em>', start: NOW + 40000, link: null } });
    const [slime, walker] = page.stage.children;
    expect(slime.className).toBe('slime');
    expect(walker.className).toBe('snail-walk clickable');
    const [chip, snail] = walker.children;
    expect(chip.className).toBe('snail-chip');
    expect([...chip.children].map((c) => [c.className, c.textContent])).toEqual([
      ['chip-title', '<em>Daily</em>'],
      ['chip-count', '0:40'],
    ]);
    expect([snail.className, snail.textContent]).toEqual(['snail', '🐌']);
    // It starts off the left edge, with no trail yet.
    expect(position(walker)).toMatchObject({ x: -70, y: pathY });
    expect(slime.style.width).toBe('0px');
  });

  test.each([
    ['40 s away', 40000, 40000],
    ['10 s away', 10000, 10000],
    ['3 s away', 3000, 10000],
    ['already begun', -120000, 10000],
    ['30 min away', 30 * 60000, 900000],
  ])('a meeting %s: the sprint starts 1200 ms before the end of a %i ms trip, arriving at %i ms', async (_, lead, trip) => {
    startingIn(lead, { soundEnabled: true });
    const walker = $('.snail-walk');
    await advance(trip - 1200 - 20);
    expect(walker.classList.contains('sprinting')).toBe(false);
    expect(sounds.playWhoosh).not.toHaveBeenCalled();
    expect(position(walker).x).toBeLessThan(0.78 * W);
    await advance(40);
    expect(walker.classList.contains('sprinting')).toBe(true);
    expect(sounds.playWhoosh).toHaveBeenCalledTimes(1);
    expect(position(walker).y).toBe(pathY); // no sway while sprinting

    const late = (await advanceUntil(arrived)) + trip - 1200 + 20;
    expect(late - trip).toBeGreaterThanOrEqual(0);
    expect(late - trip).toBeLessThanOrEqual(32); // a couple of frames at most
    expect(position(walker)).toMatchObject({ x: W - 330, y: pathY });
    expect(walker.classList.contains('sprinting')).toBe(false);
    expect([...page.dim.classList]).toEqual(['on', 'theme-teal']);
    expect(sounds.playChime).toHaveBeenCalledTimes(1);
  });

  test.each([
    ['half way through its crawl', 300000, 300000, false],
    ['in its sprint', 1000, 30000, true],
  ])('a trip going on after an interruption starts %s, and arrives at the start', async (_, lead, gone, sprinting) => {
    const trip = startingIn(lead, { departedAt: NOW - gone });
    const walker = $('.snail-walk');
    await advance(16); // the first frame
    expect(walker.classList.contains('sprinting')).toBe(sprinting);
    if (!sprinting) {
      const crawlMs = lead + gone - 1200;
      expect(position(walker).x).toBeCloseTo(-70 + (0.78 * W + 70) * ((gone + 16) / crawlMs), 1);
    }
    // At the start, or right after a sprint that began in the first frame.
    const arrival = (await advanceUntil(arrived)) + 16;
    expect(arrival).toBeGreaterThanOrEqual(lead - 16);
    expect(arrival).toBeLessThanOrEqual(Math.max(lead, 1200) + 32);
    expect(trip.done).toBe(false);
  });

  test('the card is teal, floats, and is placed 250 px from the right edge at 42% of the height', async () => {
    startingIn(40000);
    await advanceUntil(arrived);
    const card = $('.abduct-card');
    expect([...card.classList]).toEqual(['abduct-card', 'clickable', 'theme-teal']);
    expect([px(card.style.left), card.style.top]).toEqual([W - 250, '42%']);
    expect(card.querySelector('.card-label').textContent).toBe("🐌 CE L'HO FATTA! ORA TOCCA A TE");
    expect(card.querySelector('.join').textContent).toBe('🐌 Entra nel Meet');
    expect(card.querySelector('.dismiss').textContent).toBe('Ignora');
    expect(page.stage.lastElementChild).toBe(card);
  });

  test.each([
    ['a wide screen: the sprint goes right', 1920],
    ['a narrow screen: the sprint goes back left', 1200],
  ])('on %s', async (_, width) => {
    setUpPage({ width });
    startingIn(20000);
    const walker = $('.snail-walk');
    await advanceUntil(() => walker.classList.contains('sprinting'));
    const from = position(walker).x;
    await advanceUntil(arrived);
    expect(from).toBeCloseTo(0.78 * width, 6);
    expect(position(walker).x).toBe(width - 330);
  });

  test('the slime trail runs from the left edge to 20 px past the walker, never negative', async () => {
    startingIn(12000);
    const [slime, walker] = page.stage.children;
    const widths = [];
    while (!arrived()) {
      await advance(16);
      const width = px(slime.style.width);
      widths.push(width);
      expect(width).toBeCloseTo(Math.max(position(walker).x + 20, 0), 4);
      expect([slime.style.left, px(slime.style.top)]).toEqual(['0px', pathY + 52]);
    }
    expect(widths[0]).toBe(0);
    expect(Math.min(...widths)).toBeGreaterThanOrEqual(0);
    expect(widths.at(-1)).toBe(W - 330 + 20);
  });

  test('the chip counts down every 500 ms and reads "IN CORSO!" once the meeting has begun', async () => {
    startingIn(12000);
    const count = $('.chip-count');
    expect(count.textContent).toBe('0:12');
    await advance(2500);
    expect(count.textContent).toBe('0:10');
    await advance(10000);
    expect(count.textContent).toBe('IN CORSO!');
  });

  test.each([
    ['hover', 2],
    ['abduction', 0.5],
    ['flyby', undefined],
  ])('a %s request at speed factor %s makes the same trip', async (stageName, speedFactor) => {
    startingIn(30000, { stage: stageName, speedFactor, agenda: undefined });
    await advance(30000 - 20);
    expect(arrived()).toBe(false);
    await advance(40);
    expect(arrived()).toBe(true);
  });
});

describe('the end', () => {
  test.each([
    ['the crawling snail', 5000, '.snail', LINK, [[LINK]]],
    ['the chip', 5000, '.chip-title', null, []],
    ['the arrived snail', 20000, '.snail-walk', LINK, [[LINK]]],
    ['the join button', 20000, '.join', LINK, [[LINK]]],
    ['the join button', 20000, '.join', null, []],
    ['the dismiss button', 20000, '.dismiss', LINK, []],
  ])('a click on %s (at %i ms, link %s) ends the flight once', async (_, at, selector, link, joins) => {
    const flight = startingIn(15000, { event: { title: 'x', start: NOW + 15000, link } });
    await advance(at);
    if (selector === '.join') expect($('.join').textContent).toBe(link ? '🐌 Entra nel Meet' : 'Ok, ci vado!');
    const target = $(selector);
    target.click();
    target.click();
    await advance(0);
    expect(flight.done).toBe(true);
    expect(flight.handlers.onJoin.mock.calls).toEqual(joins);
    expectLeftAsFound(page);
    expect(timerCount()).toBe(0);
  });

  test('an unanswered card ends the flight 90000 ms after the arrival and opens nothing', async () => {
    const flight = startingIn(15000);
    await advanceUntil(arrived);
    await advance(90000 - 20);
    expect(flight.done).toBe(false);
    expect(page.dim.classList.contains('on')).toBe(true);
    await advance(40);
    expect(flight.done).toBe(true);
    expect(flight.handlers.onJoin).not.toHaveBeenCalled();
    expectLeftAsFound(page);
    expect(timerCount()).toBe(0);
  });

  test('with sound off there is no whoosh and no chime', async () => {
    const flight = startingIn(15000, { soundEnabled: false });
    await advance(15000 + 91000);
    expect(flight.done).toBe(true);
    for (const play of Object.values(sounds)) if (vi.isMockFunction(play)) expect(play).not.toHaveBeenCalled();
  });
});
