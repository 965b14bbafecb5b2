// Building blocks the characters share: elements with their text, placement
// by transform, the progress of a crossing with its mid-path pause, a frame
// loop timed from its start, the end of a flight, the final alarm's card,
// and short-lived effect elements.
import { hideDim } from '../widgets.js';

// An element with its class list and, when given, its text (always set as
// text, never read as markup: titles come from calendar feeds).
export function element(tag, className, text) {
  const el = document.createElement(tag);
  el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

// The meeting's title and minutes left, as every crossing banner shows them.
export function bannerTexts(container, title, when) {
  container.append(element('span', 'banner-title', title));
  if (when !== undefined) container.append(element('span', 'banner-when', when));
  return container;
}

export const translate = (x, y) => `translate(${x}px, ${y}px)`;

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

// Moves along a crossing from x `from` to x `to`, with its progress from
// crossingProgress: `frame(x, e, paused)` on every animation frame until the
// path's end, where `arrived()` is called instead. Gives the loop's stop.
export function crossingLoop({ from, to, duration, pause }, frame, arrived) {
  return frameLoop((e) => {
    const { p, paused } = crossingProgress(e, duration, pause);
    if (p >= 1) {
      arrived();
      return;
    }
    frame(from + (to - from) * p, e, paused);
  });
}

// Calls `step(e)` on every animation frame, e being the milliseconds since
// the loop started (never negative), until the returned stop is called.
// Positions computed from e keep their pace at any frame rate.
export function frameLoop(step) {
  const started = performance.now();
  let stopped = false;
  let frame = 0;
  const tick = (now) => {
    if (stopped) return;
    step(Math.max(0, now - started));
    if (!stopped) frame = requestAnimationFrame(tick);
  };
  frame = requestAnimationFrame(tick);
  return () => {
    stopped = true;
    cancelAnimationFrame(frame);
  };
}

// How a flight ends, whichever way comes first (the path's end, a click, a
// card's button, the alarm's timeout): `end` runs `cleanUp` and then
// `resolve`, the flight's promise; `join` first opens the meeting's link,
// when it has one. Both do nothing once the flight has ended.
export function flightEnding(resolve, handlers, link, cleanUp) {
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    cleanUp();
    resolve();
  };
  const join = () => {
    if (ended) return;
    if (link) handlers.onJoin(link);
    end();
  };
  return { end, join };
}

// The final alarm's join button: the character's own text when there is a
// link to open, a plain acknowledgement when there is none.
export const joinText = (event, withLink) => (event.link ? withLink : 'Ok, ci vado!');

// Takes the final alarm's card and the dim layer away at the flight's end.
export function removeAlarm(card, dim) {
  card.dispose();
  hideDim(dim);
  card.element.remove();
}

// Adds a short-lived effect (a puff of steam or contrail) at left x, top y,
// and removes it `lifeMs` later, whether or not its flight is still on.
export function spawnEffect(stage, effect, x, y, lifeMs) {
  effect.style.left = `${x}px`;
  effect.style.top = `${y}px`;
  stage.append(effect);
  setTimeout(() => effect.remove(), lifeMs);
}
