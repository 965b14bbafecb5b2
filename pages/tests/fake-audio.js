// A recording stand-in for the Web Audio API, installed as the global
// AudioContext (a spy, so tests can count the contexts made). Every node
// remembers its connections, every parameter its automation events, every
// source its start and stop times.
import { vi } from 'vitest';

class FakeParam {
  constructor(value) {
    this.value = value;
    this.events = [];
  }
  setValueAtTime(value, time) {
    this.events.push(['set', value, time]);
    return this;
  }
  linearRampToValueAtTime(value, time) {
    this.events.push(['linear', value, time]);
    return this;
  }
  exponentialRampToValueAtTime(value, time) {
    this.events.push(['exponential', value, time]);
    return this;
  }
}

class FakeNode {
  constructor(kind) {
    this.kind = kind;
    this.outputs = [];
  }
  connect(target) {
    this.outputs.push(target);
    return target;
  }
}

class FakeSource extends FakeNode {
  start(time) {
    this.startAt = time;
  }
  stop(time) {
    this.stopAt = time;
  }
}

class FakeAudioContext {
  constructor({ state, currentTime, sampleRate }) {
    this.state = state;
    this.currentTime = currentTime;
    this.sampleRate = sampleRate;
    this.destination = new FakeNode('destination');
    this.nodes = [];
    this.resume = vi.fn(async () => {});
  }
  add(node) {
    this.nodes.push(node);
    return node;
  }
  createOscillator() {
    const osc = new FakeSource('oscillator');
    osc.type = 'sine';
    osc.frequency = new FakeParam(440);
    osc.detune = new FakeParam(0);
    return this.add(osc);
  }
  createGain() {
    const node = new FakeNode('gain');
    node.gain = new FakeParam(1);
    return this.add(node);
  }
  createBiquadFilter() {
    const node = new FakeNode('filter');
    node.type = 'lowpass';
    node.frequency = new FakeParam(350);
    node.Q = new FakeParam(1);
    return this.add(node);
  }
  createBuffer(channels, length, sampleRate) {
    const data = new Float32Array(length);
    return { numberOfChannels: channels, length, sampleRate, getChannelData: () => data };
  }
  createBufferSource() {
    return this.add(new FakeSource('buffer'));
  }
}

// Installs the fake. `fail` makes the constructor throw (no audio device);
// `refuse` lists context methods that throw (a node that cannot be made).
export function installFakeAudio({ state = 'running', currentTime = 0, sampleRate = 48000, fail = false, refuse = [] } = {}) {
  const contexts = [];
  const AudioContext = vi.fn(function FakeAudioContextMaker() {
    if (fail) throw new Error('no audio device');
    const ctx = new FakeAudioContext({ state, currentTime, sampleRate });
    for (const method of refuse) {
      ctx[method] = () => {
        throw new Error(`${method} refused`);
      };
    }
    contexts.push(ctx);
    return ctx;
  });
  vi.stubGlobal('AudioContext', AudioContext);
  return { AudioContext, contexts };
}
