// The time the pages run on. Their modules take a clock and a frame source
// as arguments, so that tests can drive them by hand; these are the
// browser's own, looked up at each call.
export const browserClock = Object.freeze({
  now: () => Date.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (id) => clearTimeout(id),
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (id) => clearInterval(id),
});

// Animation frames. `request` calls back once with a timestamp on the
// timeline of `now` (milliseconds, not since the epoch). `minIntervalMs` is
// the shortest time between two frames that loops should draw: the host
// caps the rate where every frame costs CPU time (no GPU), and gives the cap
// as window.__bannerflyMaxFrameRate.
const maxFrameRate = globalThis.__bannerflyMaxFrameRate;
export const browserFrames = Object.freeze({
  request: (callback) => requestAnimationFrame(callback),
  cancel: (id) => cancelAnimationFrame(id),
  now: () => performance.now(),
  minIntervalMs: maxFrameRate > 0 ? 1000 / maxFrameRate : 0,
});
