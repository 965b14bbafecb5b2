// What the scheduler must not forget when its page is loaded again (the host
// reloads it when its web process dies or is restarted): which reminders have
// flown, the snoozes and the pause (holds.js), and the final alarms held
// while the screen is locked (away.js). The host keeps it in
// memory as one object, never in the settings file, so none of it outlives
// the program. Everything saved goes through savedState and restoredState.
import { invoke } from '../bridge.js';
import { restoredHeld } from './away.js';
import { noHolds } from './holds.js';

// The object the host keeps, made from the scheduler's state.
export function savedState({ firedKeys, holds, held = [] }) {
  return { firedKeys: [...firedKeys], holds, held };
}

const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);

// The holds as saved, or none when they are not of their shape.
function restoredHolds(saved) {
  const pausedUntil = saved?.pausedUntil ?? null;
  if (!isRecord(saved) || !isRecord(saved.snoozes) || !(pausedUntil === null || Number.isFinite(pausedUntil))) {
    return noHolds();
  }
  return { snoozes: saved.snoozes, pausedUntil };
}

// The scheduler's state from what the host kept: empty when it kept nothing
// (the program's first start) or something this page cannot read.
export function restoredState(saved) {
  const keys = Array.isArray(saved?.firedKeys) ? saved.firedKeys : [];
  return {
    firedKeys: new Set(keys.filter((key) => typeof key === 'string')),
    holds: restoredHolds(saved?.holds),
    held: restoredHeld(saved?.held),
  };
}

export async function loadSchedulerState() {
  try {
    return restoredState(await invoke('load_scheduler_state'));
  } catch (error) {
    console.error('Lettura stato promemoria fallita', error);
    return restoredState(null);
  }
}

// Saves the state, with the time at which the next reminder falls due (null:
// none ahead) so that the host restarts the page only when none is near.
// Not awaited: a failure costs at worst a reminder shown again after a reload.
export function saveSchedulerState(state, nextDueAt) {
  invoke('save_scheduler_state', { state: savedState(state), nextDueAt }).catch((error) =>
    console.error('Salvataggio stato promemoria fallito', error),
  );
}
