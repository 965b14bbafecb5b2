// The agenda: the meetings of the next 24 hours from the enabled calendars,
// merged and sorted by start. Each calendar's meetings count as soon as its
// own read ends, so a slow or hung feed holds back none of the others, and a
// calendar still downloading is not asked for a second time. A calendar
// whose read fails keeps the meetings of its last good text (the window
// moving on over that text) and is told as stale until a read succeeds.
// Desktop calendars are read from the host instead of downloaded, and go
// through the same extraction and the same rules.
import { invoke } from '../bridge.js';
import { isDesktopEntry, remindedCalendars } from '../calendar-kinds.js';
import { parseEvents } from '../settings-io.js';
import { confirmed, readBadly, readWell, reusableParse, staleWarning, unknownCalendar } from './calendar-state.js';
import { createDesktopReader } from './desktop-reader.js';

export const LOOK_BACK_MS = 60000;
const LOOK_AHEAD_MS = 86400000;

const enabledCalendars = (settings) => remindedCalendars(settings.calendars);
const calendarKey = (calendar) =>
  isDesktopEntry(calendar) ? `${calendar.id}\ndesktop:${calendar.desktopSource}` : `${calendar.id}\n${calendar.icalUrl}`;
// Reads no meetings, and fails nothing: a desktop calendar gone from the desktop.
const NOTHING_READ = Object.freeze({ text: null, version: null });

// A calendar's feed through the host, which keeps a copy of its last good
// text and asks the server only for a change: { text, version } for a text
// the page lacks, { unchanged: true } when `version` is still the feed's.
const downloadFeed = (calendar, version) =>
  invoke('refresh_feed', { calendarId: calendar.id, url: calendar.icalUrl, version });

// `settings()` gives the settings in force when it is called, `clock` the
// time the window of meetings starts from.
export function createAgenda({ settings, clock }) {
  let events = [];
  // What is known of each calendar (calendar-state.js), by calendar and address.
  const states = new Map();
  // The read of each calendar still under way: a refresh that needs one
  // meanwhile waits for it rather than starting another.
  const pendingReads = new Map();
  const desktop = createDesktopReader();
  // The account's address of each desktop calendar read, by source uid.
  const desktopOwners = new Map();

  // A desktop calendar's window, read anew each time (the host answers from
  // what it keeps until the calendar changes): a change told while a read
  // is under way must not get that read's answer.
  async function readDesktop(calendar, from, to) {
    const got = await desktop.read(calendar, from, to);
    if (!got.available) return NOTHING_READ;
    desktopOwners.set(calendar.desktopSource, got.ownerEmail);
    return { text: got.text, version: null };
  }

  function read(calendar, from, to) {
    if (isDesktopEntry(calendar)) return readDesktop(calendar, from, to);
    const key = calendarKey(calendar);
    let pending = pendingReads.get(key);
    if (!pending) {
      pending = downloadFeed(calendar, states.get(key)?.version ?? null).finally(() => pendingReads.delete(key));
      pendingReads.set(key, pending);
    }
    return pending;
  }

  // Whose calendar it is: a desktop calendar's account, or what the feed's
  // entry tells.
  const ownerOf = (calendar) =>
    isDesktopEntry(calendar)
      ? { ownerEmail: desktopOwners.get(calendar.desktopSource) ?? '' }
      : { url: calendar.icalUrl, ownerEmail: calendar.ownerEmail };

  async function parse(calendar, text, from, to) {
    if (text === null) return { from, to, events: [], overLimit: 0 };
    const found = await parseEvents(text, from, to, ownerOf(calendar));
    const { lost, leftOut } = found;
    if (lost.count > 0) {
      console.warn(
        `Calendario «${calendar.name}»: ${lost.count} eventi illeggibili ignorati (riga ${lost.line}: ${lost.reason})`,
      );
    }
    if (leftOut.overLimit > 0) {
      console.warn(`Calendario «${calendar.name}»: ${leftOut.overLimit} eventi oltre il limite ignorati`);
    }
    return { from, to, events: found, overLimit: leftOut.overLimit };
  }

  // The kept text's meetings for the window, parsed again only when the
  // window has moved too far; the old ones when that parse fails.
  async function keptParse(calendar, state, from, to) {
    if (state.text === null) return state.parsed;
    try {
      return reusableParse(state, from, to) ?? (await parse(calendar, state.text, from, to));
    } catch (error) {
      console.error(`Calendario «${calendar.name}»: copia non analizzabile`, error);
      return state.parsed;
    }
  }

  // One read of `calendar` and what it leaves known; true when it failed.
  async function update(calendar, from, to) {
    const key = calendarKey(calendar);
    const before = states.get(key) ?? unknownCalendar();
    let after;
    try {
      const got = await read(calendar, from, to);
      const at = clock.now();
      if (got.unchanged) {
        after = confirmed(before, await keptParse(calendar, before, from, to), at);
      } else {
        const parsed = await parse(calendar, got.text, from, to);
        after = readWell(before, { text: got.text, version: got.version, parsed }, at);
      }
    } catch (error) {
      console.error(`Aggiornamento calendario «${calendar.name}» fallito`, error);
      const current = states.get(key) ?? before;
      after = readBadly({ ...current, parsed: await keptParse(calendar, current, from, to) }, error, clock.now());
    }
    states.set(key, after);
    merge();
    return after.reason !== null;
  }

  // Rebuilds the events from the calendars of the settings in force now;
  // what is known of calendars no longer among them is dropped.
  function merge() {
    const calendars = enabledCalendars(settings());
    const current = new Set(calendars.map(calendarKey));
    for (const key of states.keys()) if (!current.has(key)) states.delete(key);
    // The first calendar to list an event decides its character.
    const seen = new Set();
    const merged = [];
    for (const calendar of calendars) {
      for (const event of states.get(calendarKey(calendar))?.parsed?.events ?? []) {
        if (seen.has(event.id)) continue;
        seen.add(event.id);
        merged.push({ ...event, character: calendar.character, calendar: calendar.id });
      }
    }
    merged.sort((a, b) => a.start - b.start); // stable: ties keep calendar, then feed order
    events = merged;
  }

  // Reads the enabled calendars (those of `only`, by id, when given);
  // resolves once each has been merged, with the ids of those that failed.
  async function refresh(only = null) {
    const enabled = enabledCalendars(settings());
    desktop.keep(enabled.filter(isDesktopEntry));
    const calendars = enabled.filter((c) => only === null || only.includes(c.id));
    if (calendars.length === 0) {
      merge();
      return [];
    }
    const now = clock.now();
    const failed = await Promise.all(calendars.map((c) => update(c, now - LOOK_BACK_MS, now + LOOK_AHEAD_MS)));
    return calendars.filter((_, i) => failed[i]).map((c) => c.id);
  }

  // Takes the copies the host kept of the calendars' last good texts, for
  // calendars not read yet, so that reminders work before any download; the
  // host drops the copies of calendars no longer in the settings. Resolves
  // with how many were taken.
  async function loadKept() {
    const feeds = (calendars) => calendars.filter((c) => c?.id && c.icalUrl && !isDesktopEntry(c));
    const all = feeds(settings().calendars);
    const kept = await invoke('kept_feeds', { calendars: all.map((c) => ({ id: c.id, url: c.icalUrl })) });
    const now = clock.now();
    const taken = await Promise.all(
      feeds(enabledCalendars(settings())).map(async (calendar) => {
        const key = calendarKey(calendar);
        const copy = kept.find((k) => k.id === calendar.id && k.url === calendar.icalUrl);
        if (!copy || states.has(key)) return false;
        try {
          const parsed = await parse(calendar, copy.text, now - LOOK_BACK_MS, now + LOOK_AHEAD_MS);
          if (states.has(key)) return false; // a download came first
          states.set(key, readWell(unknownCalendar(), { ...copy, parsed }, copy.checkedAt));
          merge();
          return true;
        } catch (error) {
          console.error(`Calendario «${calendar.name}»: copia locale non analizzabile`, error);
          return false;
        }
      }),
    );
    return taken.filter(Boolean).length;
  }

  // The enabled calendars whose last read failed, as staleWarning tells them.
  function stale() {
    const now = clock.now();
    return enabledCalendars(settings())
      .map((calendar) => staleWarning(calendar, states.get(calendarKey(calendar)), now))
      .filter((warning) => warning !== null);
  }

  return {
    refresh,
    loadKept,
    stale,
    get events() {
      return events;
    },
  };
}
