import { describe, expect, test, vi } from 'vitest';
import * as sounds from '../src/overlay/sounds.js';
import { PlaneCharacter } from '../src/overlay/characters/plane.js';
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
  startFlight,
  timerCount,
  timing,
} from './flight-harness.js';

vi.mock('../src/overlay/sounds.js');

const page = pagePerTest();

const fly = (more) => startFlight(new PlaneCharacter(timing()), page, request(more));
const $ = (selector) => page.stage.querySelector(selector);
const puffsOf = () => [...page.stage.querySelectorAll('.contrail')];
const spotOf = (puff) => [px(puff.style.left), px(puff.style.top)];

describe('convoy', () => {
  test('with a banner: the sprite, the rope and the banner with the title as plain text', () => {
    const convoy = new PlaneCharacter(timing()).buildConvoy(request({ event: { title: '<b>Volo</b> & co', start: NOW + 120000 } }), true);
    expect(convoy.className).toBe('plane-convoy clickable');
    const [sprite, rope, banner] = convoy.children;
    expect([sprite.tagName, sprite.className]).toEqual(['IMG', 'plane-sprite']);
    expect(sprite.getAttribute('src')).toBe('/characters/plane-zevo.png');
    expect(sprite.getAttribute('alt')).toBe('');
    expect(sprite.draggable).toBe(false);
    expect(rope.className).toBe('plane-rope');
    expect([...banner.children].map((c) => [c.className, c.textContent])).toEqual([
      ['banner-title', '<b>Volo</b> & co'],
      ['banner-when', 'tra 2 min'],
    ]);
  });

  test('without a banner: the sprite alone', () => {
    const convoy = new PlaneCharacter(timing()).buildConvoy(request(), false);
    expect([...convoy.children].map((c) => c.className)).toEqual(['plane-sprite']);
  });
});

describe('crossing', () => {
  test.each(['flyby', 'abduction'])('a %s paints its puffs under the plane and its banner', async (stageName) => {
    fly({ stage: stageName });
    await advance(3000);
    const children = [...page.stage.children];
    const convoyAt = children.findIndex((c) => c.classList.contains('plane-convoy'));
    expect(puffsOf().length).toBeGreaterThan(0);
    for (const puff of puffsOf()) expect(children.indexOf(puff)).toBeLessThan(convoyAt);
  });

  test.each([
    ['flyby', 1, 9500],
    ['flyby', 1.4, 13300],
    ['flyby', 0.7, 6650],
    ['flyby', undefined, 9500],
    ['hover', 1, 12300],
    ['hover', 1.4, 16100],
    ['hover', 0.7, 9450],
  ])('a %s at speed factor %s ends after %i ms, leaving only fading puffs', async (stageName, speedFactor, total) => {
    const flight = fly({ stage: stageName, speedFactor });
    const convoy = $('.plane-convoy');
    await advance(total - 20);
    expect(flight.done).toBe(false);
    expect(position(convoy).x).toBeGreaterThan(-960);
    await advance(40);
    expect(flight.done).toBe(true);
    expectLeftAsFound(page, 'contrail');
    expect(puffsOf().length).toBeGreaterThan(0);
    await advance(1500);
    expect(page.stage.children).toHaveLength(0);
    expect(timerCount()).toBe(0);
  });

  test('a hover stands at mid-path for 2800 ms with the banner pulsing', async () => {
    const mid = (W + 80 - 960) / 2;
    fly({ stage: 'hover' });
    const convoy = $('.plane-convoy');
    const samples = [];
    for (const t of [4700, 4800, 7500, 7600]) {
      await advance(t - (samples.at(-1)?.t ?? 0));
      samples.push({ t, pulsing: convoy.classList.contains('pulsing'), x: position(convoy).x });
    }
    expect(samples.map((s) => s.pulsing)).toEqual([false, true, true, false]);
    expect(samples[0].x).toBeGreaterThan(mid);
    expect([samples[1].x, samples[2].x]).toEqual([mid, mid]);
    expect(samples[3].x).toBeLessThan(mid);
  });

  test('bobs 14 px and tilts 2.5° about 0.14 of the height', async () => {
    fly();
    const convoy = $('.plane-convoy');
    for (let t = 0; t < 3000; t += 160) {
      await advance(160);
      const { y, angle } = position(convoy);
      expect(Math.abs(y - 0.14 * H)).toBeLessThanOrEqual(14);
      expect(Math.abs(angle)).toBeLessThanOrEqual(2.5);
      expect((y - 0.14 * H) / 14).toBeCloseTo(angle / 2.5, 4);
    }
  });

  test('the first puff comes on the first frame after 260 ms, at the tail, then one every frame past 260 ms', async () => {
    fly();
    const convoy = $('.plane-convoy');
    expect(puffsOf()).toHaveLength(0);
    await advance(256);
    expect(puffsOf()).toHaveLength(0);
    await advance(16); // the frame at 272 ms
    const [first] = puffsOf();
    const at = position(convoy);
    expect(spotOf(first)[0]).toBeCloseTo(at.x + 150, 4);
    expect(spotOf(first)[1]).toBeCloseTo(at.y + 46, 4);
    await advance(272);
    expect(puffsOf()).toHaveLength(2);
    await advance(1500 - 272);
    expect(first.isConnected).toBe(false);
  });

  test.each([
    ['.plane-sprite', LINK, [[LINK]]],
    ['.plane-rope', LINK, [[LINK]]],
    ['.banner-title', LINK, [[LINK]]],
    ['.plane-banner', null, []],
  ])('a click on %s (link %s) ends the crossing at once', async (selector, link, joins) => {
    const flight = fly({ event: { title: 'x', start: NOW + 600000, link } });
    await advance(1000);
    const target = $(selector);
    target.click();
    target.click();
    await advance(0);
    expect(flight.done).toBe(true);
    expect(flight.handlers.onJoin.mock.calls).toEqual(joins);
    expectLeftAsFound(page, 'contrail');
  });
});

describe('boarding', () => {
  const boarding = (more) => fly({ stage: 'abduction', ...more });
  const shown = () => $('.abduct-card') !== null;
  const hoverX = W / 2 - 85;

  test.each([1, 1.4])('flies in level for 2200 ms (speed factor %s), then the card drops in with the orange dim and the chime', async (speedFactor) => {
    boarding({ soundEnabled: true, speedFactor });
    const convoy = $('.plane-convoy');
    expect(convoy.querySelector('.plane-banner')).toBeNull();
    expect(sounds.playPropeller).toHaveBeenCalledTimes(1);
    await advance(1100);
    expect(position(convoy).x).toBeGreaterThan(hoverX);
    expect(position(convoy).y).toBe(0.1 * H);
    expect(position(convoy).angle).toBeUndefined();
    await advance(1080);
    expect(shown()).toBe(false);
    expect([...page.dim.classList]).toEqual([]);
    expect(sounds.playChime).not.toHaveBeenCalled();

    await advance(32);
    const card = $('.abduct-card');
    expect([...card.classList]).toEqual(['abduct-card', 'clickable', 'theme-orange', 'card-drop']);
    expect([card.style.left, card.style.top]).toEqual(['50%', '32%']);
    expect(card.querySelector('.card-label').textContent).toBe('🎫 IMBARCO IMMEDIATO — GATE 2');
    expect(card.querySelector('.join').textContent).toBe('✈️ Sali a bordo');
    expect(card.querySelector('.dismiss').textContent).toBe('Perdi il volo');
    expect([...page.dim.classList]).toEqual(['on', 'theme-orange']);
    expect(sounds.playChime).toHaveBeenCalledTimes(1);
    expect(position(convoy).x).toBe(hoverX);
    expect(Math.abs(position(convoy).y - 0.1 * H)).toBeLessThanOrEqual(7);
  });

  test('puffs every 420 ms at a fixed point behind the hovering plane, which ignores clicks', async () => {
    const flight = boarding();
    await advanceUntil(shown);
    await advance(410);
    expect(puffsOf()).toHaveLength(0);
    await advance(20);
    await advance(420);
    expect(puffsOf()).toHaveLength(2);
    for (const puff of puffsOf()) {
      expect(spotOf(puff)[0]).toBe(W / 2 + 75);
      expect(spotOf(puff)[1]).toBeCloseTo(0.1 * H + 46, 6);
    }
    $('.plane-sprite').click();
    $('.plane-convoy').click();
    await advance(0);
    expect(flight.done).toBe(false);
    expect(flight.handlers.onJoin).not.toHaveBeenCalled();
  });

  test.each([
    ['join', LINK, '✈️ Sali a bordo', [[LINK]]],
    ['join', null, 'Ok, ci vado!', []],
    ['dismiss', LINK, '✈️ Sali a bordo', []],
  ])('the %s button (link %s) ends the boarding once', async (button, link, joinText, joins) => {
    const flight = boarding({ event: { title: 'x', start: NOW + 60000, link } });
    await advance(3000);
    const card = $('.abduct-card');
    expect(card.querySelector('.join').textContent).toBe(joinText);
    card.querySelector(`.${button}`).click();
    await advance(0);
    expect(flight.done).toBe(true);
    expectLeftAsFound(page, 'contrail');
    card.querySelector('.join').click();
    card.querySelector('.dismiss').click();
    expect(flight.handlers.onJoin.mock.calls).toEqual(joins);
    await advance(1500);
    expect(page.stage.children).toHaveLength(0);
    expect(timerCount()).toBe(0);
  });

  test('an unanswered boarding ends 120000 ms after the card was shown and opens nothing', async () => {
    const flight = boarding();
    await advanceUntil(shown);
    await advance(120000 - 20);
    expect(flight.done).toBe(false);
    await advance(40);
    expect(flight.done).toBe(true);
    expect(flight.handlers.onJoin).not.toHaveBeenCalled();
    expectLeftAsFound(page, 'contrail');
    await advance(1500);
    expect(page.stage.children).toHaveLength(0);
    expect(timerCount()).toBe(0);
  });
});

describe('sound', () => {
  test.each(['flyby', 'hover', 'abduction'])('with sound off a %s plays nothing', async (stageName) => {
    const flight = fly({ stage: stageName, soundEnabled: false });
    await advance(130000);
    expect(flight.done).toBe(true);
    for (const play of Object.values(sounds)) if (vi.isMockFunction(play)) expect(play).not.toHaveBeenCalled();
  });

  test.each(['flyby', 'hover'])('with sound on a %s plays the propeller once and no chime', async (stageName) => {
    fly({ stage: stageName, soundEnabled: true });
    await advance(20000);
    expect(sounds.playPropeller).toHaveBeenCalledTimes(1);
    expect(sounds.playChime).not.toHaveBeenCalled();
  });
});
