// The flight runner: flies one character at a time, telling the host while a
// flight is on and, every 120 ms meanwhile, which areas of the screen take
// clicks. A crossing draws in a band of the screen (view-band.js); a final
// alarm, which dims the whole screen, in the whole view. With the setting
// "all screens" on, one flight flies on every monitor at once (screens.js).
import { invoke } from '../bridge.js';
import { isCrossing } from './characters/kit.js';
import { addScreenLayers, screensExtent, visiblePart } from './screens.js';
import { bandAround, createViewBand, viewportSized } from './view-band.js';

// Flies for a character id it does not know.
export const FALLBACK_CHARACTER = 'ufo';
const CLICK_REPORT_MS = 120;
// A flight still on this long after its character's longest time is ended
// by the runner (a page whose frames stopped coming would otherwise keep it,
// and with it every later reminder, for good).
export const FLIGHT_MARGIN_MS = 15000;
// The longest time of a character that does not tell its own.
const UNTOLD_LONGEST_MS = 125000;

// A command whose answer and failure are of no interest to the page.
async function fireAndForget(cmd, args) {
  try {
    await invoke(cmd, args);
  } catch {
    // Not reported: the next report, or the user's next click, will do.
  }
}

// Ends every monitor's flight once the first one ends: a card answered on
// one monitor is answered on all of them, and crossings end together.
function together(flights, abort) {
  return Promise.race(flights)
    .finally(() => abort.abort())
    .then(() => Promise.all(flights));
}

// `characters` is a Map from character id to an object with `fly`;
// `allScreens()` tells whether flights go on every monitor.
export function createFlightRunner({ stage, dim, characters, clock, allScreens = () => false }) {
  let flying = false;
  // The flight on screen: its character's id and object, its request and
  // the handlers it was given, when it started, the abort that ends it, and
  // its final alarm's answers (kit.js) once the card is up, else null; `over`
  // once the flight has ended and only the host is still being told.
  let current = null;
  // The flight on screen while it is still on: not aborted, not over.
  const live = () => (current && !current.over && !current.abort.signal.aborted ? current : null);
  const win = stage.ownerDocument.defaultView;
  const band = createViewBand({ stage, clock });

  // One flight opens its link at most once: a window system may deliver
  // two presses for one click (GTK on a Wayland layer surface does).
  function flightHandlers() {
    let joined = false;
    return {
      onJoin: (url) => {
        if (joined) return;
        joined = true;
        fireAndForget('opener.open_url', { url });
      },
    };
  }

  // Resolves when `flight` ends, or `limitMs` after now at the latest: then
  // the character is asked to end it through `abort`.
  function watched(flight, abort, limitMs) {
    let timer = null;
    const overdue = new Promise((resolve) => {
      timer = clock.setTimeout(() => {
        console.error('Volo interrotto: non è finito in tempo');
        abort.abort();
        resolve();
      }, limitMs);
    });
    return Promise.race([flight, overdue]).finally(() => clock.clearTimeout(timer));
  }

  function reportClickRects() {
    const rects = [];
    for (const element of stage.ownerDocument.querySelectorAll('.clickable')) {
      const part = visiblePart(element, element.getBoundingClientRect());
      if (part) rects.push({ ...part, y: part.y + band.offset });
    }
    fireAndForget('set_click_rects', { rects });
  }

  // Tells the host a flight starts. On every monitor, the host fits the
  // overlay over all of them and gives their rectangles, which are given
  // back once the view has that size; null for a flight on one monitor.
  async function startFlight() {
    if (!allScreens()) {
      await invoke('set_flight_active', { active: true });
      return null;
    }
    const screens = (await invoke('set_flight_active', { active: true, allScreens: true }))?.screens;
    if (!Array.isArray(screens) || screens.length < 2) return null;
    await viewportSized(win, clock, screensExtent(screens));
    return screens;
  }

  // Flies one character; a request made while another flight is on is
  // dropped. `more` adds handlers of its own (a card's `onSnooze`) to those
  // the character is given. Whatever fails along the way, the host is told
  // the flight is over and `flying` is cleared, so later reminders still fly.
  async function run(characterId, request, more = {}) {
    if (flying) return;
    flying = true;
    const character = characters.get(characterId) ?? characters.get(FALLBACK_CHARACTER);
    const abort = new AbortController();
    const flown = { characterId, character, request, more, startedAt: clock.now(), abort, alarm: null, over: false };
    current = flown;
    let reporter = null;
    let screens = null;
    let layers = [];
    try {
      screens = await startFlight();
      await band.whole();
      const longest = character.longestFlightMs?.(request) ?? UNTOLD_LONGEST_MS;
      // The first frame is laid out but not shown until the view has its band.
      stage.style.visibility = 'hidden';
      // One set of handlers for every monitor: a join opens its link once.
      const handlers = {
        ...more,
        ...flightHandlers(),
        signal: abort.signal,
        // On every monitor, the first card's answers stand for all of them.
        onAlarm: (answers) => {
          flown.alarm ??= answers;
        },
      };
      let flight;
      if (abort.signal.aborted) {
        flight = Promise.resolve(); // ended before it was on screen
      } else if (screens) {
        layers = addScreenLayers(stage, screens);
        const flights = layers.map((layer) =>
          character.fly(layer.stage, layer.dim, layer.sound ? request : { ...request, soundEnabled: false }, handlers),
        );
        flight = together(flights, abort);
      } else {
        flight = character.fly(stage, dim, request, handlers);
      }
      flight = watched(flight, abort, longest + FLIGHT_MARGIN_MS);
      const viewHeight = screens ? screensExtent(screens).height : window.innerHeight;
      const inBand = character.staysInBand ? character.staysInBand(request) : isCrossing(request);
      const crossing = inBand && bandAround(stage, viewHeight, character.bandMarginPx);
      if (crossing) await band.narrow(crossing);
      stage.style.visibility = '';
      reporter = clock.setInterval(reportClickRects, CLICK_REPORT_MS);
      await flight;
    } catch (error) {
      console.error('Volo interrotto', error);
    } finally {
      flown.over = true;
      stage.style.visibility = '';
      clock.clearInterval(reporter);
      for (const { layer } of layers) layer.remove();
      // The host empties its rectangles before it leaves flight mode.
      for (const [cmd, args] of [['set_click_rects', { rects: [] }], ['set_flight_active', { active: false }]]) {
        try {
          await invoke(cmd, args);
        } catch (error) {
          console.error('Volo interrotto', error);
        }
      }
      // The host puts the overlay back over the primary monitor: the next
      // flight starts on a view of that size.
      const primary = screens?.find((screen) => screen.primary === true);
      if (primary) await viewportSized(win, clock, { width: primary.w, height: primary.h });
      current = null;
      flying = false;
    }
  }

  // Ends the flight on screen when it is a crossing or a snail's trip, not a
  // final alarm (one whose card is up, or that flies straight to it). Gives
  // what may fly again later to go on from where its time says (a trip:
  // `{ characterId, request, more }`, the request with `departedAt`, when
  // the trip began, and the handlers it was given), or null.
  function interruptCrossing() {
    const flown = live();
    if (!flown) return null;
    const { characterId, character, request, more, startedAt } = flown;
    const finalAlarm = flown.alarm !== null || (character.startsAsFinalAlarm?.(request) ?? !isCrossing(request));
    if (finalAlarm) return null;
    flown.abort.abort();
    if (!character.goesOnAfterInterruption?.(request, clock.now())) return null;
    return { characterId, request: { ...request, departedAt: request.departedAt ?? startedAt }, more };
  }

  return {
    run,
    reportClickRects,
    interruptCrossing,
    // Ends the flight on screen, if any, as if it had reached its end.
    stop() {
      current?.abort.abort();
    },
    get flying() {
      return flying;
    },
    // The meeting of the flight on screen, or null.
    get flownEvent() {
      return current?.request.event ?? null;
    },
    // The final alarm's { event, join, snooze, dismiss } while its card is on
    // screen, else null; snooze is null when its card offers none.
    get alarm() {
      return live()?.alarm ?? null;
    },
  };
}
