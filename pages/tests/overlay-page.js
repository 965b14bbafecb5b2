// Shared set-up for the overlay's page tests: a page with #dim and #stage, a
// clock and animation frames moved by hand, and the overlay started on them.
import { createOverlay } from '../src/overlay/flights.js';
import { fakeTime } from './fake-time.js';

// A fresh page and a clock at `t0`: { time, stage, dim }.
export function freshOverlayPage(t0) {
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
  return { time: fakeTime(t0), stage: document.getElementById('stage'), dim: document.getElementById('dim') };
}

// Starts the overlay on `page`, with `flightCharacters` in place of the real
// characters where given.
export async function startOverlayOn({ stage, dim, time }, flightCharacters) {
  const overlay = createOverlay({
    stage,
    dim,
    clock: time.clock,
    frames: time.frames,
    ...(flightCharacters && { flightCharacters }),
  });
  await overlay.start();
  return overlay;
}
