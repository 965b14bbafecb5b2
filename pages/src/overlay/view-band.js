// The band of the screen a crossing draws in. Every frame costs in proportion
// to the view's area (WebKit composites and reads back the whole view, the
// window system uploads and composites it again), and a crossing only uses a
// strip of the screen: the host cuts the overlay's view to that strip for
// the flight. The stage is then moved up by the band's top and keeps the
// whole screen's size, so that characters go on placing themselves in
// whole-screen coordinates.
import { invoke } from '../bridge.js';

// Room left above and below what the first frame shows: bobbing and
// rattling, tilts, glows and steam rising from the chimney stay inside. A
// character whose crossings need less says so (`bandMarginPx`): every row
// of the band costs on every frame.
const BAND_MARGIN_PX = 120;
// A band this close to the whole screen is not worth a resize.
const WORTHWHILE_SHARE = 0.8;
// How long a resize of the view is waited for before the flight shows anyway.
export const RESIZE_WAIT_MS = 500;
// Between flights the host cuts the view to the window's top row, and makes
// it whole again as a flight starts.
export const RESTING_VIEW_HEIGHT_PX = 1;

// The band {top, height} holding every element under `stage` (as laid out
// now, transforms included) with `margin` to spare, cut to the screen's
// `screenHeight`; null when nothing is laid out, or when the band would be
// nearly the whole screen. An undefined `margin` takes the default. The
// monitors' own layers of a flight on every monitor are not measured, nor
// the stars of their dim layers, only what flies in them.
export function bandAround(stage, screenHeight, margin = BAND_MARGIN_PX) {
  let top = Infinity;
  let bottom = -Infinity;
  for (const el of stage.querySelectorAll('*:not(.screen-layer):not(.dim-star)')) {
    const box = el.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    top = Math.min(top, box.top);
    bottom = Math.max(bottom, box.bottom);
  }
  if (top > bottom) return null;
  const first = Math.max(0, Math.floor(top - margin));
  const end = Math.min(screenHeight, Math.ceil(bottom + margin));
  if (end <= first || end - first > screenHeight * WORTHWHILE_SHARE) return null;
  return { top: first, height: end - first };
}

// The first resize of `win`, or `ms` later on `clock`, whichever comes first.
function nextResize(win, clock, ms) {
  return new Promise((resolve) => {
    const done = () => {
      win.removeEventListener('resize', done);
      clock.clearTimeout(timer);
      resolve();
    };
    const timer = clock.setTimeout(done, ms);
    win.addEventListener('resize', done);
  });
}

// Resolves once the view `win` is `width` × `height` (CSS pixels), or `ms`
// later on `clock` at the most: the host has resized the window and the view
// follows within a round trip.
export async function viewportSized(win, clock, { width, height }, ms = RESIZE_WAIT_MS) {
  const sized = () => Math.abs(win.innerWidth - width) < 1 && Math.abs(win.innerHeight - height) < 1;
  const deadline = clock.now() + ms;
  while (!sized() && clock.now() < deadline) {
    await nextResize(win, clock, deadline - clock.now());
  }
}

// Keeps the stage in step with the view: `narrow(band)` asks the host for the
// band and moves the stage up once the view has its height; `whole()` waits
// for the view to be whole again (the host makes it whole when a flight
// starts, from a band or from the row it rests in) and puts the stage back.
// `offset` is how far the stage is moved up, which turns its coordinates
// into the window's.
export function createViewBand({ stage, clock }) {
  const win = stage.ownerDocument.defaultView;
  let requested = null; // the band asked for, null for the whole view
  let banded = false; // the view has the band asked for
  let offset = 0;

  // The stage follows the view's actual height, whatever was asked.
  function follow() {
    banded = requested !== null && Math.abs(win.innerHeight - requested.height) < 1;
    offset = banded ? requested.top : 0;
    stage.style.transform = banded ? `translateY(${-offset}px)` : '';
    if (!banded) {
      stage.classList.remove('banded');
      stage.style.width = '';
      stage.style.height = '';
    }
  }
  win.addEventListener('resize', follow);

  return {
    get offset() {
      return offset;
    },
    async narrow(band) {
      stage.style.width = `${win.innerWidth}px`;
      stage.style.height = `${win.innerHeight}px`;
      stage.classList.add('banded');
      requested = band;
      const resized = nextResize(win, clock, RESIZE_WAIT_MS);
      try {
        await invoke('set_view_band', band);
        await resized;
      } catch {
        requested = null; // the view stays whole
      }
      follow();
    },
    async whole() {
      const resting = win.innerHeight <= RESTING_VIEW_HEIGHT_PX;
      if (requested === null && !resting) return;
      requested = null;
      if (banded || resting) await nextResize(win, clock, RESIZE_WAIT_MS);
      follow();
    },
  };
}
