// The snail: one act for every stage. It crawls from the left edge of the
// lower screen so that it arrives exactly when the meeting starts (its
// position is the countdown), sprints for the last stretch, and on arrival
// dims the screen and shows a teal card.
import { element } from '../../dom.js';
import { clockLabel } from '../widgets.js';
import { playChime, playWhoosh } from '../sounds.js';
import { Character, translate, screenSize } from './kit.js';
import './snail.css';

export const SHORTEST_TRIP_MS = 10000;
export const LONGEST_TRIP_MS = 900000; // 15 minutes
export const SPRINT_MS = 1200; // the last part of the trip, run fast
export const ALARM_TIMEOUT_MS = 90000; // after the arrival, an unanswered card ends by itself
export const COUNTDOWN_EVERY_MS = 500;
const CRAWL_START_X = -70;
const CRAWL_END_SHARE = 0.78; // of the window's width
const SPRINT_END_FROM_RIGHT_PX = 330;
const PATH_FROM_BOTTOM_PX = 150;
const SLIME_BELOW_PX = 52; // the trail's top below the walker's top edge
const SLIME_PAST_PX = 20; // the trail reaches this far past the walker's left edge
const EDGE_MARGIN_PX = 10; // kept free between the walker's right side and the screen's edge

// How long the trip to a meeting starting at `start` takes, seen at `now`.
export function tripTime(start, now) {
  return Math.min(Math.max(start - now, SHORTEST_TRIP_MS), LONGEST_TRIP_MS);
}

export class SnailCharacter extends Character {
  // Every stage is the same trip to the meeting's start, then the card.
  longestFlightMs(request) {
    return tripTime(request.event.start, this.clock.now()) + ALARM_TIMEOUT_MS;
  }

  // Every trip ends with the card over the dimmed screen.
  staysInBand() {
    return false;
  }

  // Every stage is a trip first; only its arrival is the final alarm.
  startsAsFinalAlarm() {
    return false;
  }

  // A trip ended by another meeting's final alarm sets off again afterwards,
  // while its meeting has not started, from where its time says it is.
  goesOnAfterInterruption(request, now) {
    return request.event.start > now;
  }

  // The chip with the title and the seconds left, above the snail.
  buildWalker(request) {
    const { event } = request;
    return element('div', { className: 'snail-walk clickable' }, [
      element('div', { className: 'snail-chip' }, [
        element('span', { className: 'chip-title', textContent: event.title }),
        element('span', { className: 'chip-count', textContent: clockLabel(event.start, this.clock.now()) }),
      ]),
      element('div', { className: 'snail', textContent: '🐌' }),
    ]);
  }

  // The stage, the speed factor and the agenda of the request change nothing.
  // With `request.departedAt` (a trip going on after an interruption), the
  // trip is timed from then, and the snail starts where it would be by now.
  fly(stage, dim, request, handlers) {
    return this.flight({ stage, dim, request, handlers }, (f) => {
      const { event } = request;
      const soundOn = request.soundEnabled === true;
      const { width, height } = screenSize(stage);
      const pathY = height - PATH_FROM_BOTTOM_PX;
      const now = this.clock.now();
      const departed = Math.min(request.departedAt ?? now, now);
      const crawlMs = tripTime(event.start, departed) - SPRINT_MS;
      const gone = now - departed; // of the trip, before this flight

      const walker = this.buildWalker(request);
      const count = walker.querySelector('.chip-count');
      const slime = element('div', { className: 'slime' });
      slime.style.left = '0';
      slime.style.top = `${pathY + SLIME_BELOW_PX}px`;
      const place = (x, y) => {
        walker.style.transform = translate(x, y);
        slime.style.width = `${Math.max(x + SLIME_PAST_PX, 0)}px`;
      };
      place(CRAWL_START_X, pathY);
      f.show(slime, walker); // the walker paints over its trail
      // The walker is as wide as its chip, which can be wider than the room
      // the path leaves at the right edge (a long title, a narrow screen):
      // the path then ends early enough for the chip to stay whole on screen.
      const lastX = width - walker.offsetWidth - EDGE_MARGIN_PX;
      const crawlEndX = Math.min(width * CRAWL_END_SHARE, lastX);
      // On a narrow screen this lies left of the crawl's end: the sprint goes back.
      const sprintEndX = Math.min(width - SPRINT_END_FROM_RIGHT_PX, lastX);

      f.every(COUNTDOWN_EVERY_MS, () => {
        count.textContent = clockLabel(event.start, this.clock.now());
      });
      const alarm = f.alarm({
        theme: 'teal',
        label: "🐌 CE L'HO FATTA! ORA TOCCA A TE",
        joinWith: '🐌 Entra nel Meet',
        dismissText: 'Ignora',
        timeoutMs: ALARM_TIMEOUT_MS,
      });
      alarm.element.style.left = `${width - 250}px`;
      alarm.element.style.top = '42%';
      walker.addEventListener('click', f.join);

      let sprintFrom = null; // elapsed time of the first sprint frame
      const stopLoop = f.loop((elapsed) => {
        const e = elapsed + gone;
        if (sprintFrom === null && e < crawlMs) {
          const x = CRAWL_START_X + (crawlEndX - CRAWL_START_X) * (e / crawlMs);
          place(x, pathY + Math.sin(e / 500) * 2); // a slow sway
          return;
        }
        if (sprintFrom === null) {
          sprintFrom = e;
          walker.classList.add('sprinting');
          if (soundOn) playWhoosh();
        }
        const q = Math.min((e - sprintFrom) / SPRINT_MS, 1);
        place(crawlEndX + (sprintEndX - crawlEndX) * q, pathY);
        if (q < 1) return;
        // Arrived: nothing moves any more but the card's own float.
        stopLoop();
        walker.classList.remove('sprinting');
        alarm.raise();
        if (soundOn) playChime();
      });
    });
  }
}
