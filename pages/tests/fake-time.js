// A clock and a frame source for the code under test, moved by hand: time
// passes only in `advance`, which runs every timer and frame that falls due
// on the way, earliest first (in the order they were set at equal times),
// and lets pending promises settle after each.
const settle = () => new Promise((resolve) => setImmediate(resolve));

export function fakeTime(start, { frameMs = 16 } = {}) {
  let now = start;
  let lastId = 0;
  const timers = new Map();
  const add = (callback, ms, every) => {
    lastId += 1;
    timers.set(lastId, { at: now + Math.max(0, ms), callback, every });
    return lastId;
  };
  const remove = (id) => {
    timers.delete(id);
  };
  const clock = {
    now: () => now,
    setTimeout: (callback, ms = 0) => add(callback, ms, 0),
    clearTimeout: remove,
    setInterval: (callback, ms) => add(callback, ms, Math.max(1, ms)),
    clearInterval: remove,
  };
  // A frame comes `frameMs` after it is asked for, stamped with the clock.
  const frames = {
    request: (callback) => clock.setTimeout(() => callback(now), frameMs),
    cancel: remove,
    now: () => now,
  };

  function nextDue(until) {
    let next = null;
    for (const entry of timers) {
      if (entry[1].at <= until && (next === null || entry[1].at < next[1].at)) next = entry;
    }
    return next;
  }

  async function advance(ms) {
    const until = now + ms;
    await settle();
    for (let due = nextDue(until); due !== null; due = nextDue(until)) {
      const [id, timer] = due;
      now = timer.at;
      if (timer.every) timer.at += timer.every;
      else timers.delete(id);
      timer.callback();
      await settle();
    }
    now = until;
    await settle();
  }

  // The wall clock jumps `ms` ahead while the timers, which run on a clock
  // that stops while the machine sleeps, keep their distance from now.
  function jump(ms) {
    now += ms;
    for (const timer of timers.values()) timer.at += ms;
  }

  return { clock, frames, advance, jump, timerCount: () => timers.size };
}
