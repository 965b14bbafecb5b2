import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeAudio } from './fake-audio.js';

// The page's context lives in the module: each test loads a fresh copy.
let sounds;
beforeEach(async () => {
  vi.resetModules();
  sounds = await import('../src/overlay/sounds.js');
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const T0 = 2; // the context's clock when the sound is called
const rel = (t) => (t === undefined ? undefined : Math.round((t - T0) * 1e6) / 1e6);
const relEvents = (param) => param.events.map(([kind, value, t]) => [kind, value, rel(t)]);
const paramValue = (param) => (param.events.length ? relEvents(param) : param.value);

function paramName(ctx, param) {
  for (const node of ctx.nodes) {
    for (const name of ['frequency', 'gain', 'detune', 'Q']) if (node[name] === param) return name;
  }
  return 'unknown';
}

// What a recipe built, independent of the order it built it in.
function summarize(ctx) {
  const sources = [];
  for (const node of ctx.nodes) {
    if (node.kind === 'oscillator') {
      const depth = node.outputs[0];
      const target = depth?.outputs[0];
      if (depth?.kind === 'gain' && target && !target.kind) {
        sources.push(['lfo', node.frequency.value, depth.gain.value, paramName(ctx, target), rel(node.startAt), rel(node.stopAt)]);
      } else {
        sources.push([node.type, paramValue(node.frequency), node.detune.value, rel(node.startAt), rel(node.stopAt)]);
      }
    } else if (node.kind === 'buffer') {
      sources.push(['noise', node.buffer.length / ctx.sampleRate, rel(node.startAt), node.stopAt]);
    }
  }
  const envelopes = ctx.nodes.filter((n) => n.kind === 'gain' && n.gain.events.length).map((n) => relEvents(n.gain));
  const filters = ctx.nodes.filter((n) => n.kind === 'filter').map((n) => [n.type, paramValue(n.frequency), n.Q.value]);
  return { sources, envelopes, filters };
}

function reachesDestination(ctx, node) {
  if (node === ctx.destination) return true;
  return node.outputs.some((next) => next.outputs && reachesDestination(ctx, next));
}

const S = 'set';
const L = 'linear';
const E = 'exponential';

describe('recipes', () => {
  test.each([
    {
      name: 'playUfoWarble',
      sources: [
        ['sine', [[S, 280, 0], [E, 720, 1.1], [E, 380, 2.4]], 0, 0, 2.7],
        ['lfo', 7, 18, 'frequency', 0, 2.7],
      ],
      envelopes: [[[S, 0, 0], [L, 0.06, 0.15], [L, 0.0001, 2.6]]],
      filters: [],
    },
    {
      name: 'playTrainWhistle',
      sources: [
        ['triangle', 311, 0, 0, 0.45],
        ['triangle', 311, 0, 0.5, 1.5],
        ['triangle', 415, 0, 0.5, 1.5],
      ],
      envelopes: [
        [[S, 0, 0], [L, 0.05, 0.06], [L, 0.0001, 0.35]],
        [[S, 0, 0.5], [L, 0.05, 0.56], [L, 0.0001, 1.4]],
        [[S, 0, 0.5], [L, 0.05, 0.56], [L, 0.0001, 1.4]],
      ],
      filters: [],
    },
    {
      name: 'playMeow',
      sources: [
        ['sine', [[S, 680, 0], [E, 340, 0.42]], 0, 0, 0.5],
        ['lfo', 9, 22, 'frequency', 0, 0.5],
      ],
      envelopes: [[[S, 0, 0], [L, 0.07, 0.06], [L, 0.0001, 0.45]]],
      filters: [],
    },
    {
      name: 'playThud',
      sources: [['noise', 0.15, 0, undefined]],
      envelopes: [[[S, 0.18, 0], [E, 0.0001, 0.14]]],
      filters: [['lowpass', 220, 1]],
    },
    {
      name: 'playWhoosh',
      sources: [['noise', 0.6, 0, undefined]],
      envelopes: [[[S, 0, 0], [L, 0.09, 0.12], [L, 0.0001, 0.55]]],
      filters: [['bandpass', [[S, 300, 0], [E, 2200, 0.5]], 1.4]],
    },
    {
      name: 'playPropeller',
      sources: [
        ['sawtooth', [[S, 82, 0], [L, 96, 1.2], [L, 78, 2.6]], 0, 0, 2.9],
        ['lfo', 26, 0.02, 'gain', 0, 2.9],
        ['noise', 2.8, 0, undefined],
      ],
      envelopes: [
        [[S, 0, 0], [L, 0.05, 0.2], [L, 0.0001, 2.8]],
        [[S, 0, 0], [L, 0.03, 0.3], [L, 0.0001, 2.7]],
      ],
      filters: [['lowpass', 500, 1]],
    },
    {
      name: 'playChime',
      sources: [
        ['sine', 880, 0, 0, 0.55],
        ['sine', 1174, 0, 0.18, 0.73],
      ],
      envelopes: [
        [[S, 0.08, 0], [E, 0.0001, 0.5]],
        [[S, 0.08, 0.18], [E, 0.0001, 0.68]],
      ],
      filters: [],
    },
    {
      name: 'playBeamHum',
      sources: [
        ['lfo', 3.2, 0.02, 'gain', 0, 3.5],
        ['sawtooth', [[S, 110, 0], [L, 180, 3]], 0, 0, 3.5],
        ['sawtooth', [[S, 110, 0], [L, 180, 3]], 12, 0, 3.5],
      ],
      envelopes: [[[S, 0, 0], [L, 0.05, 0.4], [L, 0.0001, 3.4]]],
      filters: [],
    },
  ])('$name', ({ name, sources, envelopes, filters }) => {
    const { contexts } = installFakeAudio({ currentTime: T0 });
    sounds[name]();
    const [ctx] = contexts;
    const built = summarize(ctx);
    expect(built.sources).toHaveLength(sources.length);
    expect(built.sources).toEqual(expect.arrayContaining(sources));
    expect(built.envelopes).toHaveLength(envelopes.length);
    expect(built.envelopes).toEqual(expect.arrayContaining(envelopes));
    expect(built.filters).toEqual(filters);
    // Every audible source ends up at the speakers.
    for (const node of ctx.nodes.filter((n) => n.startAt !== undefined)) {
      const isLfo = !node.outputs[0].outputs[0].kind;
      if (!isLfo) expect(reachesDestination(ctx, node)).toBe(true);
    }
  });
});

describe('audio context', () => {
  test('the first sound makes the context and later sounds reuse it', () => {
    const { AudioContext, contexts } = installFakeAudio();
    sounds.playChime();
    sounds.playWhoosh();
    expect(AudioContext).toHaveBeenCalledTimes(1);
    expect(sounds.audioContext()).toBe(contexts[0]);
  });

  test('a suspended context is asked to resume at every sound, which is scheduled anyway', async () => {
    const { contexts } = installFakeAudio({ state: 'suspended' });
    sounds.playChime();
    sounds.playChime();
    await Promise.resolve();
    await Promise.resolve();
    expect(contexts[0].resume).toHaveBeenCalledTimes(2);
    expect(contexts[0].nodes.filter((n) => n.kind === 'oscillator' && n.startAt !== undefined)).toHaveLength(4);
  });

  const allSounds = [
    'playUfoWarble',
    'playTrainWhistle',
    'playMeow',
    'playThud',
    'playWhoosh',
    'playPropeller',
    'playChime',
    'playBeamHum',
  ];

  test.each([
    ['no audio device', () => installFakeAudio({ fail: true })],
    ['a node that cannot be made', () => installFakeAudio({ refuse: ['createOscillator', 'createBufferSource'] })],
  ])('every sound is silent with %s', (_, setUp) => {
    setUp();
    const errors = vi.spyOn(console, 'error');
    const warnings = vi.spyOn(console, 'warn');
    for (const name of allSounds) expect(() => sounds[name]()).not.toThrow();
    expect(errors).not.toHaveBeenCalled();
    expect(warnings).not.toHaveBeenCalled();
  });
});

test('noiseSource holds exactly the asked length of white noise, not yet started', () => {
  const { AudioContext } = installFakeAudio({ sampleRate: 44100 });
  const ctx = new AudioContext();
  const source = sounds.noiseSource(ctx, 0.15);
  expect(source.buffer.length).toBe(Math.ceil(44100 * 0.15));
  expect(source.buffer.numberOfChannels).toBe(1);
  const samples = [...source.buffer.getChannelData(0)];
  expect(samples.every((v) => v >= -1 && v < 1)).toBe(true);
  expect(new Set(samples).size).toBeGreaterThan(1000);
  expect(source.startAt).toBeUndefined();
  expect(source.outputs).toEqual([]);
});
