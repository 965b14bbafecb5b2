// What the scheduler does while the user is away from the screen or does not
// want to be disturbed, and which meeting a keyboard "join" opens: pure
// functions of plain data, each given the time it applies at.
//
// desktop = { locked, doNotDisturb }, as the host tells it.
// held = [{ event, character }]: final alarms that fell due while the
// session was locked, earliest start first.

// A held alarm still flies this long after its meeting started; later it
// becomes a notification instead.
export const HELD_LATEST_MS = 10 * 60000;
// "join" without a final alarm on screen opens a meeting that started less
// than this long ago or starts within it.
export const JOIN_REACH_MS = 10 * 60000;

export const awayDesktop = () => ({ locked: false, doNotDisturb: false });

// The host's report, with anything but `true` read as off.
export const desktopFrom = (value) => ({
  locked: value?.locked === true,
  doNotDisturb: value?.doNotDisturb === true,
});

// Whether crossings stay off the screen: the user asked for only the final
// alarm while the desktop's "Do Not Disturb" is on.
export const crossingsSilenced = (settings, desktop) =>
  settings.dndFinalOnly === true && desktop.doNotDisturb === true;

// Holds the final alarm of `event`; one meeting is held once.
export function hold(held, event, character) {
  const rest = held.filter((h) => h.event.id !== event.id);
  return [...rest, { event, character }].sort((a, b) => a.event.start - b.event.start);
}

export const release = (held, id) => held.filter((h) => h.event.id !== id);

// Splits the held alarms at `now`: those whose meeting started too long ago
// (`missed`, to be told as a notification) and the one to fly first
// (`next`, or null); `held` keeps the rest.
export function afterUnlock(held, now) {
  const missed = held.filter((h) => now > h.event.start + HELD_LATEST_MS);
  const [next = null, ...rest] = held.filter((h) => now <= h.event.start + HELD_LATEST_MS);
  return { missed, next, held: rest };
}

// After a refresh of the agenda: a held alarm stays while its meeting (same
// id) is among `events`, with its new details, so that a cancelled meeting
// never alarms; one whose meeting started before `windowStart` cannot be
// looked up, and stays.
export function heldAfterRefresh(held, events, windowStart) {
  const byId = new Map(events.map((e) => [e.id, e]));
  return held
    .filter((h) => byId.has(h.event.id) || h.event.start < windowStart)
    .map((h) => (byId.has(h.event.id) ? { ...h, event: byId.get(h.event.id) } : h))
    .sort((a, b) => a.event.start - b.event.start);
}

// The meeting a "join" opens when no final alarm is on screen: one with a
// link under way (started less than 10 minutes ago) or starting in the next
// 10 minutes, the earliest start first; null when none. `events` is sorted
// by start.
export function meetingToJoin(events, now) {
  return events.find((e) => e.link && e.start > now - JOIN_REACH_MS && e.start <= now + JOIN_REACH_MS) ?? null;
}

// The held alarms as saved by the host, or none when they are not of their
// shape.
export function restoredHeld(saved) {
  if (!Array.isArray(saved)) return [];
  return saved.filter(
    (h) => typeof h?.event?.id === 'string' && Number.isFinite(h.event.start) && typeof h.character === 'string',
  );
}
