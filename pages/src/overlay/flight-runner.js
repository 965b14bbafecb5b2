// The flight runner: flies one character at a time, telling the host while a
// flight is on and, every 120 ms meanwhile, which areas of the screen take
// clicks. A crossing draws in a band of the screen (view-band.js); a final
// alarm, which dims the whole screen, in the whole view.
import { invoke } from '../bridge.js';
import { bandAround, createViewBand } from './view-band.js';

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

// `characters` is a Map from character id to an object with `fly`.
export function createFlightRunner({ stage, dim, characters, clock }) {
  let flying = false;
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
    const rects = [...stage.ownerDocument.querySelectorAll('.clickable')].map((element) => {
      const box = element.getBoundingClientRect();
      return { x: box.left, y: box.top + band.offset, w: box.width, h: box.height };
    });
    fireAndForget('set_click_rects', { rects });
  }

  // Flies one character; a request made while another flight is on is
  // dropped. `more` adds handlers of its own (a card's `onSnooze`) to those
  // the character is given. Whatever fails along the way, the host is told
  // the flight is over and `flying` is cleared, so later reminders still fly.
  async function run(characterId, request, more = {}) {
    if (flying) return;
    flying = true;
    let reporter = null;
    try {
      await invoke('set_flight_active', { active: true });
      await band.whole();
      const character = characters.get(characterId) ?? characters.get(FALLBACK_CHARACTER);
      const abort = new AbortController();
      const longest = character.longestFlightMs?.(request) ?? UNTOLD_LONGEST_MS;
      // The first frame is laid out but not shown until the view has its band.
      stage.style.visibility = 'hidden';
      const flight = watched(
        character.fly(stage, dim, request, { ...more, ...flightHandlers(), signal: abort.signal }),
        abort,
        longest + FLIGHT_MARGIN_MS,
      );
      const crossing = request.stage !== 'abduction' && bandAround(stage, window.innerHeight, character.bandMarginPx);
      if (crossing) await band.narrow(crossing);
      stage.style.visibility = '';
      reporter = clock.setInterval(reportClickRects, CLICK_REPORT_MS);
      await flight;
    } catch (error) {
      console.error('Volo interrotto', error);
    } finally {
      stage.style.visibility = '';
      clock.clearInterval(reporter);
      // The host empties its rectangles before it leaves flight mode.
      for (const [cmd, args] of [['set_click_rects', { rects: [] }], ['set_flight_active', { active: false }]]) {
        try {
          await invoke(cmd, args);
        } catch (error) {
          console.error('Volo interrotto', error);
        }
      }
      flying = false;
    }
  }

  return {
    run,
    reportClickRects,
    get flying() {
      return flying;
    },
  };
}
