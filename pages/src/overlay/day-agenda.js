// The day at a glance, for the tray menu and the settings window: the next
// meetings of the rest of today, the snoozed alarms waiting to come back,
// and whether the reminders are paused.
import { seriesOf } from '../silenced-series.js';
import { isPaused } from './holds.js';
import { joinLabel } from './join-label.js';

export const DAY_AGENDA_SIZE = 5;

const twoDigits = (n) => String(n).padStart(2, '0');
// "HH:MM" in the local time zone, 24-hour, as Italian writes it. Written out
// rather than asked of Intl: the overlay's only use of Intl loaded the
// locale's ICU data into the web process for good (about 2 MB).
export function clockTime(time) {
  const at = new Date(time);
  return `${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}`;
}

const sameDay = (a, b) => new Date(a).toDateString() === new Date(b).toDateString();

const item = (event, at, snoozed) => ({
  time: clockTime(at),
  title: event.title,
  link: event.link ?? null,
  join: event.link ? joinLabel(event.link) : null,
  snoozed,
  series: seriesOf(event),
});

// `events` sorted by start. Gives { meetings: [{ time, title, link, join,
// snoozed, series }], pausedUntil: "HH:MM" or null }, plain data for the
// host and the page; `series` ({ uid, calendar, title }, or null without
// UID) is what "Non ricordare più" silences. A snoozed alarm still to come
// back is listed at the time it comes back, in place of its meeting.
export function dayAgenda(events, holds, now) {
  const waiting = Object.values(holds.snoozes).filter((s) => s.due !== null);
  const snoozedIds = new Set(waiting.map((s) => s.event.id));
  const upcoming = [
    ...waiting.map((s) => ({ at: s.due, entry: item(s.event, s.due, true) })),
    ...events
      .filter((e) => e.start >= now && sameDay(e.start, now) && !snoozedIds.has(e.id))
      .map((e) => ({ at: e.start, entry: item(e, e.start, false) })),
  ];
  upcoming.sort((a, b) => a.at - b.at); // stable: a snooze before a meeting at its time
  const meetings = upcoming.slice(0, DAY_AGENDA_SIZE).map(({ entry }) => entry);
  return { meetings, pausedUntil: isPaused(holds, now) ? clockTime(holds.pausedUntil) : null };
}
