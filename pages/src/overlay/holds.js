// What holds reminders back: the snoozes of final alarms and the pause of
// every reminder. The state is plain data (JSON as it stands), changed only by
// the pure functions below, each given the time it applies at.
//
// holds = {
//   snoozes: { [meeting id]: { count, due, character, event } },
//   pausedUntil: time the pause ends, or null,
// }
// `due` is when the snoozed alarm comes back, null once it has flown;
// `count` how many times the meeting was snoozed.
import { REMINDER_WINDOW_MS } from './reminders.js';

export const SNOOZE_LIMIT = 3;
export const SNOOZE_LATEST_MS = 15 * 60000; // no snooze once the start is this far past
export const SNOOZE_MIN_LEAD_MS = 30000; // closer to the start than this, the alarm comes back later
export const SNOOZE_AGAIN_MS = 120000;
export const PAUSE_MS = 3600000;

export const noHolds = () => ({ snoozes: {}, pausedUntil: null });

const withSnoozes = (holds, snoozes) => ({ ...holds, snoozes });
const dropSnoozes = (holds, keep) =>
  withSnoozes(holds, Object.fromEntries(Object.entries(holds.snoozes).filter(([, s]) => keep(s))));

// Whether the final alarm of `event` may offer a snooze at `now`.
export function canSnooze(holds, event, now) {
  return (holds.snoozes[event.id]?.count ?? 0) < SNOOZE_LIMIT && now <= event.start + SNOOZE_LATEST_MS;
}

// Snoozes the alarm of `event`, flown by `character`: it comes back at the
// start when that is at least 30 s away, else 2 minutes from now.
export function snooze(holds, event, character, now) {
  if (!canSnooze(holds, event, now)) return holds;
  const due = event.start - now >= SNOOZE_MIN_LEAD_MS ? event.start : now + SNOOZE_AGAIN_MS;
  const count = (holds.snoozes[event.id]?.count ?? 0) + 1;
  return withSnoozes(holds, { ...holds.snoozes, [event.id]: { count, due, character, event } });
}

// When the next snoozed alarm comes back, or null when none waits.
export function nextSnoozeDue(holds) {
  const dues = Object.values(holds.snoozes)
    .map((s) => s.due)
    .filter((due) => due !== null);
  return dues.length > 0 ? Math.min(...dues) : null;
}

export const isPaused = (holds, now) => holds.pausedUntil !== null && now < holds.pausedUntil;

// The snoozed alarm to fly at `now`, the one due first; none while paused.
// It waits for as long as other flights keep it back.
export function dueSnooze(holds, now) {
  if (isPaused(holds, now)) return null;
  const due = Object.values(holds.snoozes).filter((s) => s.due !== null && s.due <= now);
  due.sort((a, b) => a.due - b.due);
  return due[0] ?? null;
}

export function snoozeFlown(holds, id) {
  const s = holds.snoozes[id];
  return s ? withSnoozes(holds, { ...holds.snoozes, [id]: { ...s, due: null } }) : holds;
}

export const pause = (holds, now) => ({ ...holds, pausedUntil: now + PAUSE_MS });

// Ends the pause at `end`. A snooze that came due during it is kept only
// while its usual one-minute window is still open, as any reminder.
export function resume(holds, end) {
  if (holds.pausedUntil === null) return holds;
  const ended = dropSnoozes(holds, (s) => s.due === null || s.due + REMINDER_WINDOW_MS > end);
  return { ...ended, pausedUntil: null };
}

// The holds as they stand at `now`: a pause whose hour is over has ended, and
// the count of a meeting that can no longer be snoozed is forgotten.
export function settle(holds, now) {
  const ended = holds.pausedUntil !== null && now >= holds.pausedUntil ? resume(holds, holds.pausedUntil) : holds;
  return dropSnoozes(ended, (s) => s.due !== null || now <= s.event.start + SNOOZE_LATEST_MS);
}

// After a refresh of the agenda: a snooze stays while its meeting (same id)
// is among `events`, and takes its new details; one whose meeting is gone
// goes. A meeting that started before `windowStart`, the refreshed window's
// first time, cannot be looked up, and keeps its snooze.
export function afterRefresh(holds, events, windowStart) {
  const byId = new Map(events.map((e) => [e.id, e]));
  const kept = dropSnoozes(holds, (s) => byId.has(s.event.id) || s.event.start < windowStart);
  const snoozes = Object.fromEntries(
    Object.entries(kept.snoozes).map(([id, s]) => [id, byId.has(id) ? { ...s, event: byId.get(id) } : s]),
  );
  return withSnoozes(kept, snoozes);
}
