// The agenda: the meetings of the next 24 hours from the enabled calendars,
// merged and sorted by start. Each calendar's meetings count as soon as its
// own download ends, so a slow or hung feed holds back none of the others,
// and a feed address still downloading is not asked for a second time.
// Desktop calendars are read from the host instead of downloaded, and go
// through the same extraction.
import { invoke } from '../bridge.js';
import { isDesktopEntry, remindedCalendars } from '../calendar-kinds.js';
import { parseEvents } from '../settings-io.js';
import { createDesktopReader } from './desktop-reader.js';

export const LOOK_BACK_MS = 60000;
const LOOK_AHEAD_MS = 86400000;

const enabledCalendars = (settings) => remindedCalendars(settings.calendars);
const calendarKey = (calendar) =>
  isDesktopEntry(calendar) ? `${calendar.id}\ndesktop:${calendar.desktopSource}` : `${calendar.id}\n${calendar.icalUrl}`;

// `settings()` gives the settings in force when it is called, `clock` the
// time the window of meetings starts from.
export function createAgenda({ settings, clock }) {
  let events = [];
  // Each calendar's events from its last download that ended, by calendar.
  const eventsByCalendar = new Map();
  // The download of each feed address still under way: a refresh that needs
  // one meanwhile waits for it rather than starting another.
  const pendingDownloads = new Map();
  const desktop = createDesktopReader();

  function download(url) {
    let pending = pendingDownloads.get(url);
    if (!pending) {
      pending = invoke('fetch_ical', { url }).finally(() => pendingDownloads.delete(url));
      pendingDownloads.set(url, pending);
    }
    return pending;
  }

  // The calendar's text and whose it is; a desktop calendar gone from the
  // desktop has none, and so no meetings until it comes back.
  async function source(calendar, from, to) {
    if (!isDesktopEntry(calendar)) {
      return { text: await download(calendar.icalUrl), owner: { url: calendar.icalUrl, ownerEmail: calendar.ownerEmail } };
    }
    const read = await desktop.read(calendar, from, to);
    return read.available ? { text: read.text, owner: { ownerEmail: read.ownerEmail } } : null;
  }

  async function eventsOf(calendar, from, to) {
    try {
      const feed = await source(calendar, from, to);
      if (!feed) return [];
      const found = await parseEvents(feed.text, from, to, feed.owner);
      const { lost, leftOut } = found;
      if (lost.count > 0) {
        console.warn(
          `Calendario «${calendar.name}»: ${lost.count} eventi illeggibili ignorati (riga ${lost.line}: ${lost.reason})`,
        );
      }
      if (leftOut.overLimit > 0) {
        console.warn(`Calendario «${calendar.name}»: ${leftOut.overLimit} eventi oltre il limite ignorati`);
      }
      return found;
    } catch (error) {
      console.error(`Aggiornamento calendario «${calendar.name}» fallito`, error);
      return [];
    }
  }

  // Rebuilds the events from the calendars of the settings in force now;
  // results of calendars no longer among them are dropped.
  function merge() {
    const calendars = enabledCalendars(settings());
    const current = new Set(calendars.map(calendarKey));
    for (const key of eventsByCalendar.keys()) if (!current.has(key)) eventsByCalendar.delete(key);
    // The first calendar to list an event decides its character.
    const seen = new Set();
    const merged = [];
    for (const calendar of calendars) {
      for (const event of eventsByCalendar.get(calendarKey(calendar)) ?? []) {
        if (seen.has(event.id)) continue;
        seen.add(event.id);
        merged.push({ ...event, character: calendar.character });
      }
    }
    merged.sort((a, b) => a.start - b.start); // stable: ties keep calendar, then feed order
    events = merged;
  }

  // Downloads every enabled calendar, or those that `only` picks; resolves
  // once each has been merged.
  async function refresh(only = () => true) {
    const enabled = enabledCalendars(settings());
    desktop.keep(enabled.filter(isDesktopEntry));
    const calendars = enabled.filter(only);
    if (calendars.length === 0) {
      merge();
      return;
    }
    const now = clock.now();
    await Promise.all(
      calendars.map(async (calendar) => {
        eventsByCalendar.set(calendarKey(calendar), await eventsOf(calendar, now - LOOK_BACK_MS, now + LOOK_AHEAD_MS));
        merge();
      }),
    );
  }

  return {
    refresh,
    get events() {
      return events;
    },
  };
}
