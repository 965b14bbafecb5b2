import { describe, expect, test, vi } from 'vitest';
import * as sounds from '../src/overlay/sounds.js';
import { CatCharacter } from '../src/overlay/characters/cat.js';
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

const fly = (more) => startFlight(new CatCharacter(timing()), page, request(more));
const C = W / 2;
const $ = (selector) => page.stage.querySelector(selector);
const junkOf = () => [...page.stage.querySelectorAll('.junk')];

describe('walk', () => {
  test('the walker is the card with the title as plain text and the minutes, then the cat', () => {
    const walker = new CatCharacter(timing()).buildWalker(request({ event: { title: '<b>Gatti</b> & co', start: NOW + 60000 } }));
    expect(walker.className).toBe('cat-walk clickable');
    const [card, cat] = walker.children;
    expect(card.className).toBe('cat-card');
    expect([...card.children].map((c) => [c.tagName, c.className, c.textContent])).toEqual([
      ['SPAN', 'banner-title', '<b>Gatti</b> & co'],
      ['SPAN', 'banner-when', 'tra 1 minuto'],
    ]);
    expect([cat.className, cat.textContent]).toEqual(['cat', '🐈']);
  });

  test.each([
    ['flyby', 1, 9000],
    ['flyby', 1.4, 12600],
    ['flyby', 0.7, 6300],
    ['flyby', undefined, 9000],
    ['hover', 1, 11600],
    ['hover', 1.4, 15200],
    ['hover', 0.7, 8900],
  ])('a %s walk at speed factor %s ends after %i ms, leaving the stage as it found it', async (stageName, speedFactor, total) => {
    const flight = fly({ stage: stageName, speedFactor });
    const walker = $('.cat-walk');
    await advance(total - 20);
    expect(flight.done).toBe(false);
    expect(position(walker).x).toBeGreaterThan(-720);
    await advance(40);
    expect(flight.done).toBe(true);
    expectLeftAsFound(page);
    expect(timerCount()).toBe(0);
  });

  test('a hover stands at mid-path for 2600 ms while the card rocks, bobbing all along', async () => {
    const mid = (W + 60 - 720) / 2;
    fly({ stage: 'hover' });
    const walker = $('.cat-walk');
    const card = walker.querySelector('.cat-card');
    const samples = [];
    for (const t of [4480, 4520, 5000, 7080, 7120]) {
      await advance(t - (samples.at(-1)?.t ?? 0));
      samples.push({ t, ...position(walker), rock: card.style.transform });
    }
    expect(samples[0].x).toBeGreaterThan(mid);
    expect(samples.slice(1, 4).map((s) => s.x)).toEqual([mid, mid, mid]);
    expect(samples[4].x).toBeLessThan(mid);
    expect(samples.map((s) => s.rock === '')).toEqual([true, false, false, false, true]);
    expect(samples[2].rock).toMatch(/^rotate\(-?[\d.]+deg\)$/);
    expect(new Set(samples.slice(1, 4).map((s) => s.y)).size).toBeGreaterThan(1);
    for (const { y } of samples) {
      expect(y).toBeGreaterThanOrEqual(10);
      expect(y).toBeLessThanOrEqual(14);
    }
  });

  test.each([
    ['.cat', LINK, [[LINK]]],
    ['.cat-card', LINK, [[LINK]]],
    ['.banner-when', LINK, [[LINK]]],
    ['.cat-walk', null, []],
  ])('a click on %s (link %s) ends the walk at once', async (selector, link, joins) => {
    const flight = fly({ event: { title: 'x', start: NOW + 600000, link } });
    await advance(1000);
    $(selector).click();
    await advance(0);
    expect(flight.done).toBe(true);
    expect(flight.handlers.onJoin.mock.calls).toEqual(joins);
    expectLeftAsFound(page);
  });
});

describe('knockdown', () => {
  const knockdown = (more) => fly({ stage: 'abduction', ...more });
  const knockTime = () => advanceUntil(() => $('.abduct-card'));

  test('the cat walks in and the shelf card appears once the walk-in is 40% done', async () => {
    knockdown();
    const cat = page.stage.firstElementChild;
    expect(cat.className).toBe('cat cat-sitting clickable');
    await advance(336); // eased progress just under 0.4
    expect($('.cat-card-shelf')).toBeNull();
    await advance(16);
    const shelf = $('.cat-card-shelf');
    expect(shelf.className).toBe('cat-card cat-card-shelf');
    expect(shelf.textContent).toBe('Sprint review');
    expect(position(shelf)).toMatchObject({ x: C - 210, y: 12 });
    expect(shelf.classList.contains('clickable')).toBe(false);
    await advance(1840); // the end of the walk-in
    expect(position(cat).x).toBeCloseTo(C + 30, 0);
    expect(page.stage.querySelectorAll('.cat-card-shelf')).toHaveLength(1);
  });

  test.each([1, 1.4, 0.7])('three swats, then the knock about 3550 ms in (speed factor %s)', async (speedFactor) => {
    knockdown({ soundEnabled: true, speedFactor });
    await advance(2400);
    const shelf = $('.cat-card-shelf');
    expect(shelf.style.transform).toBe(`translate(${C - 210}px, 12px) rotate(0deg)`);
    expect(sounds.playMeow).not.toHaveBeenCalled();
    await advance(300); // second swat
    expect(shelf.style.transform).toBe(`translate(${C - 210}px, 12px) rotate(4deg)`);
    expect(sounds.playMeow).toHaveBeenCalledTimes(1);
    await advance(450);
    expect(shelf.style.transform).toBe(`translate(${C - 210}px, 12px) rotate(8deg)`);
    expect(sounds.playMeow).toHaveBeenCalledTimes(2);
    expect([...page.dim.classList]).toEqual([]);

    const knockedAt = 3150 + (await knockTime());
    expect(knockedAt).toBeGreaterThanOrEqual(3550);
    expect(knockedAt).toBeLessThan(3550 + 32);
    expect(sounds.playMeow).toHaveBeenCalledTimes(3);
    expect(shelf.isConnected).toBe(false);
    expect([...page.dim.classList]).toEqual(['on', 'theme-rose']);
    const card = $('.abduct-card');
    expect([...card.classList]).toEqual(['abduct-card', 'clickable', 'theme-rose', 'no-float']);
    expect([px(card.style.left), px(card.style.top)]).toEqual([0, 0]);
    expect(card.querySelector('.card-label').textContent).toBe('🐈 OPS… È CADUTA UNA CALL');
    expect(card.querySelector('.join').textContent).toBe('🐾 Entra nel Meet');
    expect(card.querySelector('.dismiss').textContent).toBe('Ignora');
  });

  test('the falling card keeps the place the cat gives it, also when it is wide', async () => {
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(516);
    knockdown();
    await knockTime();
    expect([px($('.abduct-card').style.left), px($('.abduct-card').style.top)]).toEqual([0, 0]);
  });

  test('the card falls, bounces with thuds and comes to rest upright at H - 320', async () => {
    knockdown({ soundEnabled: true });
    await knockTime();
    const card = $('.abduct-card');
    await advance(200);
    expect(position(card).y).toBeGreaterThan(40);
    expect(position(card).y).toBeLessThan(H - 320);
    await advance(4000);
    // happy-dom lays nothing out: the card's width is 0, so its x is the centre.
    expect(card.style.transform).toBe(`translate(${C}px, ${H - 320}px) rotate(0deg)`);
    expect(sounds.playThud.mock.calls.length).toBeGreaterThan(0);
  });

  test('drops an object every 12 s after the knock, four at most, each coming to rest upright', async () => {
    knockdown({ soundEnabled: true });
    await knockTime();
    sounds.playMeow.mockClear();
    await advance(12000 - 40);
    expect(junkOf()).toHaveLength(0);
    await advance(40);
    expect(junkOf().map((j) => j.textContent)).toEqual(['📎']);
    expect(sounds.playMeow).toHaveBeenCalledTimes(1);
    await advance(300);
    expect(position(junkOf()[0]).angle).not.toBe(0); // spinning while it falls
    await advance(60000); // up to the fifth and sixth ticks
    const junk = junkOf();
    expect(junk.map((j) => j.textContent)).toEqual(['📎', '☕', '🖊️', '📄']);
    expect(junk.map((j) => j.className)).toEqual(['junk', 'junk', 'junk', 'junk']);
    expect(junk.map((j) => j.style.transform)).toEqual(
      [C - 50, C + 20, C + 90, C + 160].map((x) => `translate(${x}px, ${H - 180}px) rotate(0deg)`),
    );
    expect(sounds.playMeow).toHaveBeenCalledTimes(4);
    // The objects lie over the card, which lies over the seated cat.
    expect([...page.stage.children].map((c) => c.classList[0])).toEqual(['cat', 'abduct-card', 'junk', 'junk', 'junk', 'junk']);
  });

  test.each([
    ['the seated cat while walking in', 1000, '.cat-sitting', LINK, [[LINK]]],
    ['the seated cat while swatting', 3000, '.cat-sitting', null, []],
    ['the seated cat after the knock', 5000, '.cat-sitting', LINK, [[LINK]]],
    ['the join button', 5000, '.join', LINK, [[LINK]]],
    ['the join button', 5000, '.join', null, []],
    ['the dismiss button', 5000, '.dismiss', LINK, []],
    ['the dismiss button while objects fall', 15700, '.dismiss', LINK, []],
  ])('a click on %s (at %i ms, link %s) ends the knockdown once', async (_, at, selector, link, joins) => {
    const flight = knockdown({ event: { title: 'x', start: NOW + 60000, link } });
    await advance(at);
    const target = $(selector);
    target.click();
    target.click();
    await advance(0);
    expect(flight.done).toBe(true);
    expect(flight.handlers.onJoin.mock.calls).toEqual(joins);
    expectLeftAsFound(page);
    // No timer or frame is left running; a fall stops on its next frame.
    await advance(16);
    expect(timerCount()).toBe(0);
  });

  test('before the knock the card and the shelf take no clicks; the join button reads "Ok, ci vado!" without a link', async () => {
    knockdown({ event: { title: 'x', start: NOW + 60000, link: null } });
    await advance(3000);
    expect([...page.stage.querySelectorAll('.clickable')].map((c) => c.className)).toEqual(['cat cat-sitting clickable']);
    await knockTime();
    expect($('.join').textContent).toBe('Ok, ci vado!');
  });

  test('an unanswered knockdown ends 120000 ms after the knock, opens nothing and takes everything away', async () => {
    const flight = knockdown();
    await knockTime();
    await advance(120000 - 40);
    expect(flight.done).toBe(false);
    expect(junkOf()).toHaveLength(4);
    expect(page.dim.classList.contains('on')).toBe(true);
    await advance(60);
    expect(flight.done).toBe(true);
    expect(flight.handlers.onJoin).not.toHaveBeenCalled();
    expectLeftAsFound(page);
    await advance(16);
    expect(timerCount()).toBe(0);
  });
});

describe('falling', () => {
  test.each([
    [false, true],
    [true, false],
  ])('an object dropped with spin %s (sound %s) rests upright on the floor', async (spin, soundOn) => {
    const item = document.createElement('div');
    page.stage.append(item);
    new CatCharacter(timing()).dropWithPhysics(item, 100, 20, 500, soundOn, spin);
    await advance(5000);
    expect(item.style.transform).toBe('translate(100px, 500px) rotate(0deg)');
    expect(sounds.playThud.mock.calls.length > 0).toBe(soundOn);
    expect(timerCount()).toBe(0);
  });

  test('a fall stops as soon as its element leaves the page', async () => {
    const item = document.createElement('div');
    page.stage.append(item);
    new CatCharacter(timing()).dropWithPhysics(item, 0, 0, 500, false, true);
    await advance(100);
    item.remove();
    const frozen = item.style.transform;
    await advance(100);
    expect(item.style.transform).toBe(frozen);
    expect(timerCount()).toBe(0);
  });
});

describe('sound', () => {
  test.each(['flyby', 'hover', 'abduction'])('with sound off a %s is silent', async (stageName) => {
    const flight = fly({ stage: stageName, soundEnabled: false });
    await advance(130000);
    expect(flight.done).toBe(true);
    for (const play of Object.values(sounds)) if (vi.isMockFunction(play)) expect(play).not.toHaveBeenCalled();
  });

  test('with sound on a walk meows once, at the start', async () => {
    fly({ soundEnabled: true });
    expect(sounds.playMeow).toHaveBeenCalledTimes(1);
    await advance(10000);
    expect(sounds.playMeow).toHaveBeenCalledTimes(1);
    expect(sounds.playThud).not.toHaveBeenCalled();
  });
});
