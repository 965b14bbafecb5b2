// Building blocks the characters share: the base class with the outline of
// a flight, of a crossing and of a final alarm; banner texts; placement by
// transform; the progress of a crossing with its mid-path pause; frame loops
// timed from their start.
import { browserClock, browserFrames } from '../../clock.js';
import { element } from '../../dom.js';
import { createAlertCard, hideDim, showDim } from '../widgets.js';

const SNOOZE_TEXT = '⏰ Posticipa';

// A banner with the meeting's title and, when given, the minutes left.
export function banner(className, title, when) {
  const texts = [element('span', { className: 'banner-title', textContent: title })];
  if (when !== undefined) texts.push(element('span', { className: 'banner-when', textContent: when }));
  return element('div', { className }, texts);
}

export const translate = (x, y) => `translate(${x}px, ${y}px)`;
export const pose = (x, y, degrees) => `${translate(x, y)} rotate(${degrees}deg)`;

// The size of the screen a character flies over: its stage's, when the stage
// is given one (a flight on every monitor gives each monitor's stage its
// monitor's size), else the view's.
export function screenSize(stage) {
  const view = stage.ownerDocument.defaultView;
  return {
    width: parseFloat(stage.style.width) || view.innerWidth,
    height: parseFloat(stage.style.height) || view.innerHeight,
  };
}

// Every stage but the final alarm is a crossing of the screen.
export const isCrossing = (request) => request.stage !== 'abduction';

// The factor a crossing's duration is multiplied by; 1 when the setting is absent.
export const speedOf = (request) => (request.speedFactor > 0 ? request.speedFactor : 1);

// Progress (0 → 1) of a crossing `e` ms after it began: steady over
// `duration`, except that with a `pause` it stands at mid-path (0.5) for that
// long, and the whole crossing then takes duration + pause.
function crossingProgress(e, duration, pause) {
  const half = duration / 2;
  if (e < half) return { p: e / duration, paused: false };
  if (e < half + pause) return { p: 0.5, paused: true };
  return { p: 0.5 + (e - half - pause) / duration, paused: false };
}

// A frame this much sooner than the cap's interval still counts.
const EARLY_FRAME_MS = 4;

// Calls `step(e)` on every frame of `frames`, e being the milliseconds since
// the loop started (never negative), until the returned stop is called; with
// `frames.minIntervalMs`, it skips the frames that come sooner than that
// after the last step (a frame a little early still counts, so that a 30
// frames/s cap on a 60 Hz display steps every other frame). Positions
// computed from e keep their pace at any frame rate.
export function frameLoop(frames, step) {
  const started = frames.now();
  const minInterval = (frames.minIntervalMs ?? 0) - EARLY_FRAME_MS;
  let stopped = false;
  let frame = 0;
  let last = -Infinity;
  const tick = (now) => {
    if (stopped) return;
    if (now - last >= minInterval) {
      last = now;
      step(Math.max(0, now - started));
    }
    if (!stopped) frame = frames.request(tick);
  };
  frame = frames.request(tick);
  return () => {
    stopped = true;
    frames.cancel(frame);
  };
}

// What every character is made of: the clock of its timers and countdowns,
// the source of its animation frames (the browser's unless given), and the
// outlines its flights share.
export class Character {
  constructor({ clock = browserClock, frames = browserFrames } = {}) {
    this.clock = clock;
    this.frames = frames;
  }

  // The longest a flight of the request takes when nobody clicks: a crossing
  // at its speed with its pause, or a final alarm's arrival and its card's
  // time on screen. Each class gives its `timing`.
  longestFlightMs(request) {
    const { crossingMs, pauseMs, arrivalMs, alarmMs } = this.constructor.timing;
    if (request.stage === 'abduction') return arrivalMs + alarmMs;
    return crossingMs * speedOf(request) + (request.stage === 'hover' ? pauseMs : 0);
  }

  // Whether the whole flight of the request stays within the rows its first
  // frame uses, so that it may draw in a band of the screen: true for the
  // crossings, false for a final alarm, which dims the whole screen.
  staysInBand(request) {
    return isCrossing(request);
  }

  // Whether the flight of the request is a final alarm from its start (as
  // opposed to a crossing, which another meeting's final alarm may end).
  startsAsFinalAlarm(request) {
    return !isCrossing(request);
  }

  // One flight, from its start to its single end, whichever way comes first
  // (the path's end, a click, a card's button, the alarm's timeout). `act(f)`
  // stages it: the elements it shows and the timers and frame loops it
  // starts through `f` are all taken away at the end, and only then does the
  // promise resolve. `f.join` first opens the meeting's link, when it has
  // one. Both `f.end` and `f.join` do nothing once the flight has ended.
  // `handlers.signal`, when given, ends the flight the same way on abort;
  // `handlers.onAlarm`, when given, is told when the final-alarm card is up,
  // and given the meeting and the card's three answers, { event, join,
  // dismiss, snooze } (snooze null when the card offers none), for the
  // keyboard to give them.
  // `f.snooze` asks `handlers.onSnooze` to bring the alarm back later, then
  // ends the flight.
  flight({ stage, dim, request, handlers }, act) {
    const { clock, frames } = this;
    const { event } = request;
    return new Promise((resolve) => {
      const cleanUps = [];
      const onEnd = (cleanUp) => cleanUps.push(cleanUp);
      let ended = false;
      const end = () => {
        if (ended) return;
        ended = true;
        for (const cleanUp of cleanUps) cleanUp();
        resolve();
      };
      handlers.signal?.addEventListener('abort', end);
      onEnd(() => handlers.signal?.removeEventListener('abort', end));
      const join = () => {
        if (ended) return;
        if (event.link) handlers.onJoin(event.link);
        end();
      };
      const snooze = () => {
        if (ended) return;
        handlers.onSnooze();
        end();
      };
      const after = (ms, callback) => {
        const id = clock.setTimeout(callback, ms);
        onEnd(() => clock.clearTimeout(id));
      };
      act({
        end,
        join,
        after,
        every(ms, callback) {
          const id = clock.setInterval(callback, ms);
          onEnd(() => clock.clearInterval(id));
        },
        // Adds the elements to the stage, above what is there.
        show(...elements) {
          stage.append(...elements);
          onEnd(() => {
            for (const el of elements) el.remove();
          });
        },
        // Gives the loop's stop, for a loop that ends before the flight.
        loop(step) {
          const stop = frameLoop(frames, step);
          onEnd(stop);
          return stop;
        },
        // The final alarm's card, made at once so that its countdown is
        // right when it appears: its join button joins (a plain
        // acknowledgement when there is no link to open), its dismiss button
        // ends the flight, and with `handlers.onSnooze` a snooze button
        // brings the alarm back later. The caller places `element`;
        // `raise()` dims the screen in the card's theme and shows the card,
        // and an unanswered alarm ends the flight `timeoutMs` later, opening
        // nothing and telling `handlers.onTimeout`.
        alarm({ theme, label, joinWith, dismissText, noFloat, timeoutMs }) {
          const card = createAlertCard({
            event,
            theme,
            label,
            joinText: event.link ? joinWith : 'Ok, ci vado!',
            dismissText,
            noFloat,
            alsoStarting: request.alsoStarting,
            onJoin: join,
            onDismiss: end,
            ...(handlers.onSnooze && { snoozeText: SNOOZE_TEXT, onSnooze: snooze }),
            clock,
          });
          onEnd(() => {
            card.dispose();
            hideDim(dim);
            card.element.remove();
          });
          const answers = { event, join, dismiss: end, snooze: handlers.onSnooze ? snooze : null };
          return {
            element: card.element,
            raise() {
              showDim(dim, theme);
              stage.append(card.element);
              after(timeoutMs, () => {
                if (!ended) handlers.onTimeout?.();
                end();
              });
              handlers.onAlarm?.(answers);
            },
          };
        },
      });
    });
  }

  // The outline every crossing shares: `body` comes in at x `from` and
  // crosses right to left to x `to` in `duration` times the request's speed
  // factor, standing at mid-path for `pause`; `frame(x, e, paused)` places
  // it on every frame and at the start. `extras` go on the stage after it,
  // `sound` plays when sound is on, and a click on the body joins. The flight
  // ends at the path's end or at the click, taking body and extras away.
  crossScreen({ stage, request, handlers }, { body, extras = [], sound, from, to, duration, pause, frame }) {
    return this.flight({ stage, request, handlers }, (f) => {
      frame(from, 0, false);
      f.show(body, ...extras);
      if (request.soundEnabled === true) sound();
      body.addEventListener('click', f.join);
      const scaled = duration * speedOf(request);
      f.loop((e) => {
        const { p, paused } = crossingProgress(e, scaled, pause);
        if (p >= 1) {
          f.end();
          return;
        }
        frame(from + (to - from) * p, e, paused);
      });
    });
  }

  // Adds a short-lived effect (a puff of steam or contrail) at left x, top y,
  // and removes it `lifeMs` later, whether or not its flight is still on.
  spawnEffect(stage, effect, x, y, lifeMs) {
    effect.style.left = `${x}px`;
    effect.style.top = `${y}px`;
    stage.append(effect);
    this.clock.setTimeout(() => effect.remove(), lifeMs);
  }
}
