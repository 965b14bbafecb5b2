// Sound effects, synthesized on the spot with Web Audio. Each sound builds
// fresh nodes and schedules its whole recipe on the context's clock, in
// seconds from the moment it is called. Whether to play is the caller's
// decision; a sound never fails loudly and never stops a flight.

let context = null;

// The page's one audio context, made by the first sound that plays and
// never closed; asked to resume whenever it is found suspended.
export function audioContext() {
  if (!context) context = new AudioContext();
  if (context.state === 'suspended') {
    Promise.resolve()
      .then(() => context.resume())
      .catch(() => {});
  }
  return context;
}

// A buffer source of `seconds` of white noise, not yet connected or started.
export function noiseSource(ctx, seconds) {
  const frames = Math.ceil(ctx.sampleRate * seconds);
  const buffer = ctx.createBuffer(1, frames, ctx.sampleRate);
  const samples = buffer.getChannelData(0);
  for (let i = 0; i < frames; i += 1) samples[i] = Math.random() * 2 - 1;
  const source = ctx.createBufferSource();
  source.buffer = buffer;
  return source;
}

// Runs one recipe at the context's current time. Anything that fails (no
// audio device, a refused node or parameter) leaves the page silent.
function play(recipe) {
  try {
    const ctx = audioContext();
    recipe(ctx, ctx.currentTime);
  } catch {
    // A missing sound is not worth a message.
  }
}

// Parameter automation in the recipes' own terms: [kind, value, seconds].
const SET = 'set';
const LIN = 'linear';
const EXP = 'exponential';

function automate(param, t0, steps) {
  for (const [kind, value, at] of steps) {
    if (kind === SET) param.setValueAtTime(value, t0 + at);
    else if (kind === LIN) param.linearRampToValueAtTime(value, t0 + at);
    else param.exponentialRampToValueAtTime(value, t0 + at);
  }
}

function oscillator(ctx, type, frequency) {
  const osc = ctx.createOscillator();
  osc.type = type;
  if (frequency !== undefined) osc.frequency.value = frequency;
  return osc;
}

function gain(ctx, t0, steps) {
  const node = ctx.createGain();
  automate(node.gain, t0, steps);
  return node;
}

function filter(ctx, type, frequency) {
  const node = ctx.createBiquadFilter();
  node.type = type;
  node.frequency.value = frequency;
  return node;
}

// A sine LFO of `rate` Hz whose output, scaled by `depth`, is added to
// `param` (vibrato on a frequency, tremolo on a gain).
function lfo(ctx, param, rate, depth) {
  const osc = oscillator(ctx, 'sine', rate);
  const amount = ctx.createGain();
  amount.gain.value = depth;
  osc.connect(amount);
  amount.connect(param);
  return osc;
}

function run(sources, t0, from, to) {
  for (const source of sources) {
    source.start(t0 + from);
    source.stop(t0 + to);
  }
}

// A sliding, wavering whistle (2.7 s).
export function playUfoWarble() {
  play((ctx, t0) => {
    const main = oscillator(ctx, 'sine');
    automate(main.frequency, t0, [[SET, 280, 0], [EXP, 720, 1.1], [EXP, 380, 2.4]]);
    const vibrato = lfo(ctx, main.frequency, 7, 18);
    const envelope = gain(ctx, t0, [[SET, 0, 0], [LIN, 0.06, 0.15], [LIN, 0.0001, 2.6]]);
    main.connect(envelope);
    envelope.connect(ctx.destination);
    run([main, vibrato], t0, 0, 2.7);
  });
}

// A short toot, then a two-note chord (1.5 s).
export function playTrainWhistle() {
  play((ctx, t0) => {
    const notes = [
      { frequency: 311, start: 0, length: 0.35 },
      { frequency: 311, start: 0.5, length: 0.9 },
      { frequency: 415, start: 0.5, length: 0.9 },
    ];
    for (const { frequency, start, length } of notes) {
      const osc = oscillator(ctx, 'triangle', frequency);
      const envelope = gain(ctx, t0, [[SET, 0, start], [LIN, 0.05, start + 0.06], [LIN, 0.0001, start + length]]);
      osc.connect(envelope);
      envelope.connect(ctx.destination);
      run([osc], t0, start, start + length + 0.1);
    }
  });
}

// A falling, wavering cry (0.5 s).
export function playMeow() {
  play((ctx, t0) => {
    const main = oscillator(ctx, 'sine');
    automate(main.frequency, t0, [[SET, 680, 0], [EXP, 340, 0.42]]);
    const vibrato = lfo(ctx, main.frequency, 9, 22);
    const envelope = gain(ctx, t0, [[SET, 0, 0], [LIN, 0.07, 0.06], [LIN, 0.0001, 0.45]]);
    main.connect(envelope);
    envelope.connect(ctx.destination);
    run([main, vibrato], t0, 0, 0.5);
  });
}

// A dull knock (0.15 s).
export function playThud() {
  play((ctx, t0) => {
    const noise = noiseSource(ctx, 0.15);
    const lowpass = filter(ctx, 'lowpass', 220);
    const level = gain(ctx, t0, [[SET, 0.18, 0], [EXP, 0.0001, 0.14]]);
    noise.connect(lowpass);
    lowpass.connect(level);
    level.connect(ctx.destination);
    noise.start(t0);
  });
}

// A rising rush of air (0.6 s).
export function playWhoosh() {
  play((ctx, t0) => {
    const noise = noiseSource(ctx, 0.6);
    const bandpass = ctx.createBiquadFilter();
    bandpass.type = 'bandpass';
    bandpass.Q.value = 1.4;
    automate(bandpass.frequency, t0, [[SET, 300, 0], [EXP, 2200, 0.5]]);
    const level = gain(ctx, t0, [[SET, 0, 0], [LIN, 0.09, 0.12], [LIN, 0.0001, 0.55]]);
    noise.connect(bandpass);
    bandpass.connect(level);
    level.connect(ctx.destination);
    noise.start(t0);
  });
}

// An engine drone with wind (2.9 s).
export function playPropeller() {
  play((ctx, t0) => {
    const engine = oscillator(ctx, 'sawtooth');
    automate(engine.frequency, t0, [[SET, 82, 0], [LIN, 96, 1.2], [LIN, 78, 2.6]]);
    const envelope = gain(ctx, t0, [[SET, 0, 0], [LIN, 0.05, 0.2], [LIN, 0.0001, 2.8]]);
    const tremolo = lfo(ctx, envelope.gain, 26, 0.02);
    engine.connect(envelope);
    envelope.connect(ctx.destination);
    run([engine, tremolo], t0, 0, 2.9);

    const wind = noiseSource(ctx, 2.8);
    const lowpass = filter(ctx, 'lowpass', 500);
    const windLevel = gain(ctx, t0, [[SET, 0, 0], [LIN, 0.03, 0.3], [LIN, 0.0001, 2.7]]);
    wind.connect(lowpass);
    lowpass.connect(windLevel);
    windLevel.connect(ctx.destination);
    wind.start(t0);
  });
}

// A two-tone bell (0.73 s).
export function playChime() {
  play((ctx, t0) => {
    const tones = [
      { frequency: 880, start: 0, fadeEnd: 0.5, stop: 0.55 },
      { frequency: 1174, start: 0.18, fadeEnd: 0.68, stop: 0.73 },
    ];
    for (const { frequency, start, fadeEnd, stop } of tones) {
      const osc = oscillator(ctx, 'sine', frequency);
      const level = gain(ctx, t0, [[SET, 0.08, start], [EXP, 0.0001, fadeEnd]]);
      osc.connect(level);
      level.connect(ctx.destination);
      run([osc], t0, start, stop);
    }
  });
}

// A rising, throbbing hum (3.5 s).
export function playBeamHum() {
  play((ctx, t0) => {
    const envelope = gain(ctx, t0, [[SET, 0, 0], [LIN, 0.05, 0.4], [LIN, 0.0001, 3.4]]);
    envelope.connect(ctx.destination);
    const tremolo = lfo(ctx, envelope.gain, 3.2, 0.02);
    const voices = [0, 12].map((detune) => {
      const osc = oscillator(ctx, 'sawtooth');
      osc.detune.value = detune;
      automate(osc.frequency, t0, [[SET, 110, 0], [LIN, 180, 3]]);
      osc.connect(envelope);
      return osc;
    });
    run([tremolo, ...voices], t0, 0, 3.5);
  });
}
