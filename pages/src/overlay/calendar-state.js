// What is known of one calendar, whatever source its text came from: the
// text of its last good read and the meetings parsed from it, and, while
// reading it fails, since when and why. Plain data; every change gives a new
// record.
import { clockTime } from './day-agenda.js';

export const unknownCalendar = () => ({
  text: null, // the last good text; null before one
  version: null, // the host's name for that text
  goodAt: null, // when that text was last got or confirmed
  parsed: null, // { from, to, events, overLimit } of the last parse of it
  failingSince: null, // the first failure since the last good read
  reason: null, // the last failure's reason
});

// A read gave `text` (or `unchanged`: the kept text is still the feed's),
// parsed as `parsed`, at `at`.
export function readWell(state, { text, version, parsed }, at) {
  return { ...state, text, version, parsed, goodAt: at, failingSince: null, reason: null };
}

// The kept text confirmed, its parse possibly renewed for the window.
export function confirmed(state, parsed, at) {
  return { ...state, parsed, goodAt: at, failingSince: null, reason: null };
}

// A read or a parse failed: the kept text and meetings stay.
export function readBadly(state, reason, at) {
  return { ...state, failingSince: state.failingSince ?? at, reason: String(reason) };
}

// How long a parse may serve again for a text that did not change: the
// window moves on meanwhile, so a meeting starting at most this much beyond
// the old window's end waits for the next parse (reminders come at most an
// hour before a meeting, the window reaches a day ahead).
export const REUSE_PARSE_MS = 30 * 60000;

// The parse of `state`'s text that still serves the window [from, to], its
// meetings cut to the window, or null when the text must be parsed again.
export function reusableParse(state, from, to) {
  const { parsed } = state;
  if (!parsed || parsed.overLimit > 0 || parsed.from > from || to - parsed.to > REUSE_PARSE_MS) return null;
  return { ...parsed, events: parsed.events.filter((e) => e.start >= from && e.start <= to) };
}

const sameDay = (a, b) => new Date(a).toDateString() === new Date(b).toDateString();

// "HH:MM", or "HH:MM del D/M" for an earlier day.
function sinceText(time, now) {
  if (sameDay(time, now)) return clockTime(time);
  const day = new Date(time);
  return `${clockTime(time)} del ${day.getDate()}/${day.getMonth() + 1}`;
}

// The warning for a calendar whose last read failed, or null:
// { id, line: "⚠️ «name» non aggiornato dalle HH:MM", reason }. The time is
// that of its last good read, or of the first failure when none was good.
export function staleWarning(calendar, state, now) {
  if (!state || state.reason === null) return null;
  const since = state.goodAt ?? state.failingSince;
  return {
    id: calendar.id,
    line: `⚠️ «${calendar.name}» non aggiornato dalle ${sinceText(since, now)}`,
    reason: state.reason,
  };
}
