// Which reminders are due: a pure function of the agenda, the settings, the
// time and the reminders already shown.
import { remindsOf } from './which-meetings.js';

export const REMINDER_WINDOW_MS = 60000; // a reminder may show up to a minute after it is due
const AGENDA_SIZE = 3;

// How insistent the reminder `minutes` before a meeting is: more as the
// meeting comes closer, unless escalation is off.
export function stageForOffset(minutes, escalationEnabled) {
  if (escalationEnabled === false) return 'flyby';
  if (minutes <= 1) return 'abduction';
  if (minutes <= 7) return 'hover';
  return 'flyby';
}

const minuteOf = (time) => Math.floor(time / 60000);

// The other meetings of `events` that start in the same minute as `event`.
export const alsoStarting = (event, events) =>
  events.filter((e) => e.id !== event.id && minuteOf(e.start) === minuteOf(event.start));

// The request of a flight for `event` at `stage`, whose agenda is the next
// three meetings of `events` (sorted by start). When other meetings start in
// the same minute, `alsoStarting` lists them (a final alarm's card names them).
export function flightRequest(event, stage, settings, events) {
  const others = alsoStarting(event, events);
  return {
    event,
    stage,
    soundEnabled: settings.soundEnabled,
    speedFactor: settings.speedFactor,
    agenda: events.filter((e) => e.start > event.start).slice(0, AGENDA_SIZE),
    ...(others.length > 0 && { alsoStarting: others }),
  };
}

// The reminders due at `now` whose key ("{id}@{minutes}") `fired` does not
// hold: earliest meeting first (`events` is sorted by start), and for one
// meeting in the order of the settings' reminders. Each comes with its key
// and the request of its flight, whose agenda is the next three meetings.
// A reminder is due from `minutes` before the start, for one minute. A
// meeting that is not to be reminded of (which-meetings.js) has none.
export function dueReminders(events, settings, now, fired) {
  const due = [];
  for (const event of events) {
    if (!remindsOf(event, settings)) continue;
    for (const minutes of settings.reminders) {
      const at = event.start - minutes * 60000;
      if (now < at || now >= at + REMINDER_WINDOW_MS) continue;
      const key = `${event.id}@${minutes}`;
      if (fired.has(key)) continue;
      due.push({ key, request: flightRequest(event, stageForOffset(minutes, settings.escalationEnabled), settings, events) });
    }
  }
  return due;
}

// When the next reminder that `fired` does not hold falls due (milliseconds
// since the epoch), counting one still inside its minute; null when none.
export function nextDueAt(events, settings, now, fired) {
  let next = null;
  for (const event of events) {
    if (!remindsOf(event, settings)) continue;
    for (const minutes of settings.reminders) {
      const at = event.start - minutes * 60000;
      if (now >= at + REMINDER_WINDOW_MS || fired.has(`${event.id}@${minutes}`)) continue;
      if (next === null || at < next) next = at;
    }
  }
  return next;
}
