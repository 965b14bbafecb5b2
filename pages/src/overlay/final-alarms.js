// Final alarms that fell due while another meeting's final alarm was on
// screen: they wait, in the order they fell due, and fly one after another
// once it ends, as long as their meeting started at most 5 minutes before.
// Plain data, changed by the pure functions below: [{ character, request }].
export const FINAL_ALARM_LATEST_MS = 5 * 60000;

// The queue with this alarm at its end; a meeting already waiting keeps its place.
export function queueFinalAlarm(queue, character, request) {
  if (queue.some((q) => q.request.event.id === request.event.id)) return queue;
  return [...queue, { character, request }];
}

// The alarm to fly at `now` and the queue without it: the first one whose
// meeting started at most 5 minutes ago and is still to be reminded of
// (`stillDue(event)`); those that are not are dropped on the way.
export function nextFinalAlarm(queue, now, stillDue) {
  const rest = queue.filter((q) => now - q.request.event.start <= FINAL_ALARM_LATEST_MS && stillDue(q.request.event));
  return { next: rest[0] ?? null, rest: rest.slice(1) };
}
