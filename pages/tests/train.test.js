import { describe, expect, test, vi } from 'vitest';
import * as sounds from '../src/overlay/sounds.js';
import { TrainCharacter, wagonLabel, wagonTitle } from '../src/overlay/characters/train.js';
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

const agendaOf = (n) =>
  Array.from({ length: n }, (_, i) => ({ id: `a${i}`, title: `Meeting ${i + 1}`, start: NOW + (i + 1) * 3600000, link: null }));
const fly = (more) => startFlight(new TrainCharacter(timing()), page, request(more));
const baseY = H - 190;
const steamOf = () => [...page.stage.querySelectorAll('.steam')];

describe('the train', () => {
  test('banner with the station sign, the title as plain text and the minutes left; locomotive first', () => {
    const train = new TrainCharacter(timing()).buildTrain(
      request({ event: { title: '<i>Tom</i> & Jerry', start: NOW + 5 * 60000, link: null }, agenda: agendaOf(1) }),
    );
    expect(train.className).toBe('train-convoy clickable');
    const [banner, row] = train.children;
    expect(banner.className).toBe('train-banner');
    expect([...banner.children].map((c) => [c.tagName, c.className, c.textContent])).toEqual([
      ['SPAN', 'banner-title', '🚉 <i>Tom</i> & Jerry'],
      ['SPAN', 'banner-when', 'tra 5 min'],
    ]);
    expect(banner.querySelector('i')).toBeNull();
    expect([...row.children].map((c) => c.className)).toEqual(['loco', 'wagon']);
    expect(row.firstElementChild.textContent).toBe('🚂');
    const wagon = row.lastElementChild;
    expect([...wagon.children].map((c) => c.className)).toEqual(['wagon-label', 'wagon-emoji']);
    expect(wagon.lastElementChild.textContent).toBe('🚃');
  });

  test.each([
    [undefined, 0, 640],
    [0, 0, 640],
    [1, 1, 790],
    [2, 2, 940],
    [3, 3, 1090],
    [5, 3, 1090],
  ])('an agenda of %s events gives %i wagons and a nominal width of %i px', (size, wagons, width) => {
    const req = request({ agenda: size === undefined ? undefined : agendaOf(size) });
    const character = new TrainCharacter(timing());
    const labels = [...character.buildTrain(req).querySelectorAll('.wagon-label')].map((l) => l.textContent);
    expect(labels).toHaveLength(wagons);
    expect(labels.map((l) => l.slice(6))).toEqual(agendaOf(wagons).map((e) => e.title));
    expect(character.trainWidth(req)).toBe(width);
  });

  test.each([
    ['Review sprint', 'Review sprint'],
    ['Exactly 14 u.!', 'Exactly 14 u.!'],
    ['Fifteen units!!', 'Fifteen units…'],
    ['abcdefghijk😀zz', 'abcdefghijk😀…'], // the emoji fits whole before the cut
    ['abcdefghijkl😀z', 'abcdefghijkl…'], // the emoji straddles the cut: cut before it
    ['abcdefghijkl😀', 'abcdefghijkl😀'], // 14 units with the emoji: whole
    ['', ''],
  ])('the wagon title of %j is %j', (title, short) => {
    expect(wagonTitle(title)).toBe(short);
  });

  test.each([
    [9, 5, 'Standup', '09:05 Standup'],
    [0, 30, 'Notturno', '00:30 Notturno'],
    [17, 45, 'Planning trimestrale', '17:45 Planning trim…'],
  ])('a wagon for %i:%i %s is labelled %j', (hour, minute, title, label) => {
    const start = new Date(2026, 2, 2, hour, minute).getTime(); // local time, as the label shows it
    expect(wagonLabel({ title, start })).toBe(label);
  });
});

describe('crossing', () => {
  test.each([
    ['flyby', 1, 0, 10000],
    ['flyby', 1.4, 3, 14000],
    ['flyby', 0.7, 1, 7000],
    ['flyby', undefined, 0, 10000],
    ['hover', 1, 2, 13000],
    ['hover', 1.4, 0, 17000],
    ['hover', 0.7, 3, 10000],
  ])('a %s at speed factor %s with %i wagons ends after %i ms and leaves the stage as it found it', async (stageName, speedFactor, wagons, total) => {
    const flight = fly({ stage: stageName, speedFactor, agenda: agendaOf(wagons) });
    const train = page.stage.querySelector('.train-convoy');
    await advance(total - 30);
    expect(flight.done).toBe(false);
    // About to leave the screen at -(nominal width) - 160, whatever the real width.
    const endX = -(640 + 150 * wagons) - 160;
    const pxPerMs = (W + 80 - endX) / (10000 * (speedFactor ?? 1));
    expect(position(train).x - endX).toBeGreaterThan(0);
    expect(position(train).x - endX).toBeLessThanOrEqual(pxPerMs * (30 + 16));
    await advance(60);
    expect(flight.done).toBe(true);
    expectLeftAsFound(page, 'steam');
    // The last puffs outlive the flight by up to 1700 ms, then nothing is left.
    expect(steamOf().length).toBeGreaterThan(0);
    await advance(1700);
    expect(page.stage.children).toHaveLength(0);
    expect(timerCount()).toBe(0);
  });

  test('a hover stands at mid-path for 3000 ms with the banner pulsing', async () => {
    const mid = (W + 80 + -800) / 2;
    fly({ stage: 'hover' });
    const train = page.stage.querySelector('.train-convoy');
    const samples = [];
    for (const t of [4950, 5050, 7950, 8050]) {
      await advance(t - (samples.at(-1)?.t ?? 0));
      samples.push({ t, pulsing: train.classList.contains('pulsing'), x: position(train).x });
    }
    expect(samples.map((s) => s.pulsing)).toEqual([false, true, true, false]);
    expect(samples[0].x).toBeGreaterThan(mid);
    expect(samples[1].x).toBe(mid);
    expect(samples[2].x).toBe(mid);
    expect(samples[3].x).toBeLessThan(mid);
  });

  test('rails are added right after the train, 118 px below it, and fade in on the next frame', async () => {
    fly();
    const [train, rails] = page.stage.children;
    expect(train.className).toContain('train-convoy');
    expect(rails.className).toBe('rails');
    expect(px(rails.style.top)).toBe(baseY + 118);
    await advance(20);
    expect(rails.classList.contains('visible')).toBe(true);
  });

  test('rattles 2 px about the base height on a path fixed at the start', async () => {
    fly();
    const train = page.stage.querySelector('.train-convoy');
    await advance(1000);
    window.happyDOM.setViewport({ width: 2000, height: 1200 });
    await advance(4000);
    const halfway = (W + 80 + -800) / 2;
    expect(Math.abs(position(train).x - halfway)).toBeLessThan(3);
    expect(Math.abs(position(train).y - baseY)).toBeLessThanOrEqual(2);
  });

  test('puffs steam from the first frame after 700 ms, then about every 700 ms, each for 1700 ms', async () => {
    fly();
    const train = page.stage.querySelector('.train-convoy');
    await advance(700);
    expect(steamOf()).toHaveLength(0);
    await advance(16);
    const [first] = steamOf();
    expect(first.textContent).toBe('💨');
    const at = position(train);
    expect(px(first.style.left)).toBeCloseTo(at.x + 20, 4);
    expect(px(first.style.top)).toBeCloseTo(at.y - 10, 4);
    await advance(1400);
    expect(steamOf()).toHaveLength(3);
    await advance(300); // 1716 ms after the first puff
    expect(first.isConnected).toBe(false);
    expect(steamOf()).toHaveLength(2);
  });

  test.each([
    ['.train-banner', LINK, [[LINK]]],
    ['.loco', LINK, [[LINK]]],
    ['.wagon-label', LINK, [[LINK]]],
    ['.wagon', null, []],
  ])('a click on %s (link %s) ends the crossing at once', async (selector, link, joins) => {
    const flight = fly({ event: { title: 'x', start: NOW + 600000, link }, agenda: agendaOf(2) });
    await advance(1000);
    page.stage.querySelector(selector).click();
    page.stage.querySelector(selector)?.click();
    await advance(0);
    expect(flight.done).toBe(true);
    expect(flight.handlers.onJoin.mock.calls).toEqual(joins);
    expectLeftAsFound(page, 'steam');
  });
});

describe('station', () => {
  const station = (more) => fly({ stage: 'abduction', agenda: agendaOf(2), ...more });
  const stopX = W / 2 - 940 / 2;

  test('a wide card centred at 50% fits and stays there', async () => {
    // The sizes layout would give: 50% of the width, a card at its widest.
    vi.spyOn(HTMLElement.prototype, 'offsetLeft', 'get').mockImplementation(function left() {
      return this.style.left === '50%' ? W / 2 : 0;
    });
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(516);
    station();
    await advanceUntil(() => page.stage.querySelector('.abduct-card'));
    expect(page.stage.querySelector('.abduct-card').style.left).toBe('50%');
  });

  test('pulls in for 2200 ms, then the amber card, the dim layer and the chime come together', async () => {
    station({ soundEnabled: true, speedFactor: 1.4 });
    const [train, rails] = page.stage.children;
    expect(rails.className).toContain('rails');
    expect(sounds.playTrainWhistle).toHaveBeenCalledTimes(1);
    await advance(1100);
    expect(position(train).x).toBeLessThan(W + 80);
    expect(position(train).x).toBeGreaterThan(stopX);
    expect(position(train).y).toBe(baseY);
    await advance(1090);
    expect(page.stage.querySelector('.abduct-card')).toBeNull();
    expect([...page.dim.classList]).toEqual([]);
    expect(sounds.playChime).not.toHaveBeenCalled();

    await advance(20);
    const card = page.stage.lastElementChild;
    expect([...card.classList]).toEqual(['abduct-card', 'clickable', 'theme-amber']);
    expect([card.style.left, card.style.top]).toEqual(['50%', '26%']);
    expect(card.querySelector('.card-label').textContent).toBe('🚉 IN PARTENZA — BINARIO 2');
    expect(card.querySelector('.join').textContent).toBe('🚂 Sali a bordo');
    expect(card.querySelector('.dismiss').textContent).toBe('Perdi il treno');
    expect(card.querySelector('.card-title').textContent).toBe('Sprint review');
    expect([...page.dim.classList]).toEqual(['on', 'theme-amber']);
    expect(sounds.playChime).toHaveBeenCalledTimes(1);
    expect(position(train)).toEqual({ x: stopX, y: baseY, angle: undefined });
  });

  test('the standing train puffs every 700 ms from its chimney, and ignores clicks', async () => {
    const flight = station();
    const train = page.stage.querySelector('.train-convoy');
    const shown = await advanceUntil(() => page.stage.querySelector('.abduct-card'));
    await advance(690);
    expect(steamOf()).toHaveLength(0);
    await advance(20);
    expect(steamOf().map((s) => [px(s.style.left), px(s.style.top)])).toEqual([[stopX + 20, baseY - 10]]);
    await advance(1400);
    expect(steamOf()).toHaveLength(3);
    train.click();
    await advance(0);
    expect(flight.done).toBe(false);
    expect(flight.handlers.onJoin).not.toHaveBeenCalled();
    expect(train.classList.contains('clickable')).toBe(true);
    expect(position(train).x).toBe(stopX);
    expect(shown).toBeGreaterThanOrEqual(2200);
  });

  test.each([
    ['join', LINK, '🚂 Sali a bordo', [[LINK]]],
    ['join', null, 'Ok, ci vado!', []],
    ['dismiss', LINK, '🚂 Sali a bordo', []],
  ])('the %s button (link %s) ends the flight once', async (button, link, joinText, joins) => {
    const flight = station({ event: { title: 'x', start: NOW + 60000, link } });
    await advance(3000);
    const card = page.stage.querySelector('.abduct-card');
    expect(card.querySelector('.join').textContent).toBe(joinText);
    card.querySelector(`.${button}`).click();
    await advance(0);
    expect(flight.done).toBe(true);
    expectLeftAsFound(page, 'steam');
    card.querySelector('.join').click();
    card.querySelector('.dismiss').click();
    expect(flight.handlers.onJoin.mock.calls).toEqual(joins);
    await advance(1700);
    expect(page.stage.children).toHaveLength(0);
    expect(timerCount()).toBe(0);
  });

  test('an unanswered card ends the flight 120000 ms after it was shown and opens nothing', async () => {
    const flight = station();
    const shown = await advanceUntil(() => page.stage.querySelector('.abduct-card'));
    await advance(120000 - 20);
    expect(flight.done).toBe(false);
    expect(page.dim.classList.contains('on')).toBe(true);
    await advance(40);
    expect(flight.done).toBe(true);
    expect(flight.handlers.onJoin).not.toHaveBeenCalled();
    expectLeftAsFound(page, 'steam');
    expect(shown).toBeLessThan(2200 + 32);
  });
});

describe('sound', () => {
  test.each(['flyby', 'hover', 'abduction'])('with sound off a %s plays nothing', async (stageName) => {
    const flight = fly({ stage: stageName, soundEnabled: false });
    await advance(130000);
    expect(flight.done).toBe(true);
    for (const play of Object.values(sounds)) if (vi.isMockFunction(play)) expect(play).not.toHaveBeenCalled();
  });

  test.each(['flyby', 'hover'])('with sound on a %s whistles once at the start', async (stageName) => {
    fly({ stage: stageName, soundEnabled: true });
    expect(sounds.playTrainWhistle).toHaveBeenCalledTimes(1);
    await advance(20000);
    expect(sounds.playTrainWhistle).toHaveBeenCalledTimes(1);
    expect(sounds.playChime).not.toHaveBeenCalled();
  });
});
