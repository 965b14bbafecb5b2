import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeAudio } from './fake-audio.js';
import { H, LINK, NOW, W, advance, pagePerTest, position, px, request, startFlight, timerCount, timing } from './flight-harness.js';

let UfoCharacter;
let audio;
const page = pagePerTest();

beforeEach(async () => {
  audio = installFakeAudio();
  // A fresh module graph per test, so that each starts without an audio context.
  vi.resetModules();
  ({ UfoCharacter } = await import('../src/overlay/characters/ufo.js'));
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const fly = (req = request()) => startFlight(new UfoCharacter(timing()), page, req);

describe('crossing', () => {
  test('the convoy is saucer, rope and banner, with the title as plain text and the minutes left', () => {
    const convoy = new UfoCharacter(timing()).buildConvoy(request({ event: { title: '<b>1:1</b> & co', start: NOW + 600000 } }));
    expect(convoy.className).toBe('convoy clickable');
    expect([...convoy.children].map((c) => c.className)).toEqual(['ufo', 'rope', 'banner']);
    expect(convoy.querySelector('.ufo').textContent).toBe('🛸');
    const banner = convoy.querySelector('.banner');
    expect([...banner.children].map((c) => [c.tagName, c.className, c.textContent])).toEqual([
      ['SPAN', 'banner-title', '<b>1:1</b> & co'],
      ['SPAN', 'banner-when', 'tra 10 min'],
    ]);
    expect(convoy.isConnected).toBe(false);
  });

  test.each([
    ['flyby', 1, 9000],
    ['flyby', 1.5, 13500],
    ['flyby', undefined, 9000],
    ['hover', 1, 11800],
  ])('a %s at speed factor %s ends after %i ms, leaving the stage empty', async (stageName, speedFactor, total) => {
    const flight = fly(request({ stage: stageName, speedFactor }));
    expect(page.stage.querySelectorAll('.convoy')).toHaveLength(1);
    await advance(total - 40);
    expect(flight.done).toBe(false);
    expect(position(page.stage.querySelector('.convoy')).x).toBeGreaterThan(-780);
    await advance(80);
    expect(flight.done).toBe(true);
    expect(page.stage.children).toHaveLength(0);
    expect(timerCount()).toBe(0);
  });

  test('a hover stands still at mid-path for 2800 ms with the banner pulsing', async () => {
    const mid = (W + 80 - 780) / 2;
    fly(request({ stage: 'hover' }));
    const convoy = page.stage.querySelector('.convoy');
    const samples = [];
    for (const t of [4400, 4600, 7200, 7400]) {
      await advance(t - (samples.at(-1)?.t ?? 0));
      samples.push({ t, pulsing: convoy.classList.contains('pulsing'), x: position(convoy).x });
    }
    expect(samples.map((s) => s.pulsing)).toEqual([false, true, true, false]);
    expect(samples[0].x).toBeGreaterThan(mid);
    expect(samples[1].x).toBe(mid);
    expect(samples[2].x).toBe(mid);
    expect(samples[3].x).toBeLessThan(mid);
  });

  test('moves right to left at a steady speed on a path fixed at the start', async () => {
    fly();
    const convoy = page.stage.querySelector('.convoy');
    await advance(1000);
    window.happyDOM.setViewport({ width: 2000, height: 1200 });
    await advance(3500);
    // Halfway through a 9000 ms crossing of the 1024 px window it started
    // in, give or take one 16 ms frame (about 3.4 px).
    const halfway = W + 80 + (-780 - (W + 80)) * 0.5;
    expect(Math.abs(position(convoy).x - halfway)).toBeLessThan(4);
    expect(Math.abs(position(convoy).y - H * 0.16)).toBeLessThanOrEqual(16);
  });

  test.each([
    ['.ufo', LINK, [[LINK]]],
    ['.rope', LINK, [[LINK]]],
    ['.banner', LINK, [[LINK]]],
    ['.banner-title', LINK, [[LINK]]],
    ['.banner', null, []],
  ])('a click on %s (link %s) ends the crossing at once', async (selector, link, joins) => {
    const flight = fly(request({ event: { title: 'x', start: NOW + 600000, link } }));
    await advance(1000);
    page.stage.querySelector(selector).click();
    await advance(0);
    expect(flight.done).toBe(true);
    expect(flight.handlers.onJoin.mock.calls).toEqual(joins);
    expect(page.stage.children).toHaveLength(0);
  });
});

describe('abduction', () => {
  const abduction = (more) => fly(request({ stage: 'abduction', ...more }));

  test.each([
    ['https://meet.google.com/abc-defg-hij', '🛸 Entra nel Meet'],
    ['https://us02web.zoom.us/j/123', '🛸 Entra in Zoom'],
    ['https://teams.microsoft.com/l/meetup-join/x', '🛸 Entra in Teams'],
    ['https://acme.webex.com/meet/anna', '🛸 Entra in Webex'],
    ['https://meet.jit.si/stanza', '🛸 Entra nella call'],
  ])('the join button of a link to %s reads "%s"', async (link, text) => {
    abduction({ event: { id: 'm1', title: 'Sprint review', start: NOW + 10 * 60000, link } });
    await advance(2100);
    expect(page.stage.querySelector('.join').textContent).toBe(text);
  });

  test('the saucer glides in; dim layer, beam and card appear together at 2000 ms', async () => {
    abduction();
    const saucer = page.stage.firstElementChild;
    expect(saucer.className).toBe('ufo ufo-abduct');
    await advance(1000);
    const { x } = position(saucer);
    expect(x).toBeLessThan(W + 80);
    expect(x).toBeGreaterThan(W / 2 - 48);
    await advance(960);
    expect([...page.stage.children]).toEqual([saucer]);
    expect(page.dim.classList.contains('on')).toBe(false);

    await advance(60);
    const [, beam, card] = page.stage.children;
    expect([...page.stage.children].map((c) => c.classList[0])).toEqual(['ufo', 'beam', 'abduct-card']);
    expect([...page.dim.classList]).toEqual(['on']);
    const y = H * 0.12;
    const beamHeight = H * 0.46;
    const placed = [beam.style.left, beam.style.top, beam.style.height, card.style.left, card.style.top].map(px);
    const expected = [W / 2 - 130, y + 78, beamHeight, W / 2, y + 56 + beamHeight];
    placed.forEach((value, i) => expect(value).toBeCloseTo(expected[i], 6));
    expect([...card.classList]).toEqual(['abduct-card', 'clickable']);
    expect(card.querySelector('.card-label').textContent).toBe('⚠️ SEI RICHIESTO A BORDO');
    expect(card.querySelector('.join').textContent).toBe('🛸 Entra nel Meet');
    expect(card.querySelector('.dismiss').textContent).toBe('Ignora');
    expect(card.querySelector('.card-count').textContent).toBe('9:58');
    expect(position(saucer).x).toBe(W / 2 - 48);
    // Only the card takes clicks.
    expect([...page.stage.querySelectorAll('.clickable')]).toEqual([card]);
  });

  test.each([
    ['join', LINK, 'Entra', [[LINK]]],
    ['join', null, 'Ok, ci vado!', []],
    ['dismiss', LINK, null, []],
  ])('the %s button (link %s) ends the alarm once', async (button, link, joinText, joins) => {
    const flight = abduction({ event: { title: 'x', start: NOW + 60000, link } });
    await advance(2100);
    const card = page.stage.querySelector('.abduct-card');
    if (joinText) expect(card.querySelector('.join').textContent).toContain(joinText);
    card.querySelector(`.${button}`).click();
    await advance(0);
    expect(flight.done).toBe(true);
    expect(page.stage.children).toHaveLength(0);
    expect([...page.dim.classList]).toEqual([]);
    expect(timerCount()).toBe(0);
    // Later clicks and timers change nothing.
    card.querySelector('.join').click();
    card.querySelector('.dismiss').click();
    await advance(200000);
    expect(flight.handlers.onJoin.mock.calls).toEqual(joins);
  });

  test('an unanswered alarm ends 120000 ms after its card appeared and opens nothing', async () => {
    const flight = abduction();
    await advance(2000 + 120000 - 100);
    expect(flight.done).toBe(false);
    expect(page.dim.classList.contains('on')).toBe(true);
    await advance(200);
    expect(flight.done).toBe(true);
    expect(flight.handlers.onJoin).not.toHaveBeenCalled();
    expect(page.stage.children).toHaveLength(0);
    expect([...page.dim.classList]).toEqual([]);
    expect(timerCount()).toBe(0);
  });
});

describe('sound', () => {
  test('with sound off no audio context is ever made', async () => {
    for (const stageName of ['flyby', 'hover', 'abduction']) {
      const flight = fly(request({ stage: stageName, soundEnabled: false }));
      await advance(130000);
      expect(flight.done).toBe(true);
    }
    expect(audio.AudioContext).not.toHaveBeenCalled();
  });

  test.each([
    ['flyby', 'sine', 280],
    ['hover', 'sine', 280],
    ['abduction', 'sawtooth', 110],
  ])('with sound on a %s starts its sound at once (%s from %i Hz)', (stageName, type, frequency) => {
    fly(request({ stage: stageName, soundEnabled: true }));
    const [ctx] = audio.contexts;
    const first = ctx.nodes.find((n) => n.kind === 'oscillator' && n.type === type);
    expect(first.frequency.events[0]).toEqual(['set', frequency, 0]);
  });
});
