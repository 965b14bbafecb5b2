// The day at a glance, for the tray menu and the settings window: the next
// meetings of the rest of today and whether the reminders are paused.
import { seriesOf } from '../silenced-series.js';
import { isPaused } from './holds.js';

export const DAY_AGENDA_SIZE = 5;

const hoursAndMinutes = new Intl.DateTimeFormat('it-IT', { hour: '2-digit', minute: '2-digit' });
// "HH:MM" in the local time zone.
export const clockTime = (time) => hoursAndMinutes.format(time);

const sameDay = (a, b) => new Date(a).toDateString() === new Date(b).toDateString();

// `events` sorted by start. Gives { meetings: [{ time, title, link, series }],
// pausedUntil: "HH:MM" or null }, plain data for the host and the page;
// `series` ({ uid, calendar, title }, or null without UID) is what
// "Non ricordare più" silences.
export function dayAgenda(events, holds, now) {
  const meetings = events
    .filter((e) => e.start >= now && sameDay(e.start, now))
    .slice(0, DAY_AGENDA_SIZE)
    .map((e) => ({ time: clockTime(e.start), title: e.title, link: e.link ?? null, series: seriesOf(e) }));
  return { meetings, pausedUntil: isPaused(holds, now) ? clockTime(holds.pausedUntil) : null };
}
