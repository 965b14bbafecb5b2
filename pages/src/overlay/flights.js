// The overlay's controller: holds the settings, refreshes the agenda every
// two minutes, looks every five seconds for a reminder that has come due and
// hands it to the flight runner, and answers the page events.
import { listen } from '../bridge.js';
import { browserClock, browserFrames } from '../clock.js';
import { defaultSettings, loadSettings } from '../settings-io.js';
import { createAgenda } from './agenda.js';
import { demoAgenda, demoFlight } from './demo.js';
import { createFlightRunner } from './flight-runner.js';
import { dueReminders, nextDueAt, stageForOffset } from './reminders.js';
import { loadSchedulerState, saveSchedulerState } from './scheduler-memory.js';
import { UfoCharacter } from './characters/ufo.js';
import { TrainCharacter } from './characters/train.js';
import { CatCharacter } from './characters/cat.js';
import { SnailCharacter } from './characters/snail.js';
import { PlaneCharacter } from './characters/plane.js';

// The character classes by catalogue id. To add a character: import its
// class above and add one entry here. An id missing here flies the UFO.
export const characterClasses = {
  ufo: UfoCharacter,
  train: TrainCharacter,
  cat: CatCharacter,
  snail: SnailCharacter,
  plane: PlaneCharacter,
};

const REFRESH_MS = 120000;
const CHECK_MS = 5000;
const MAX_FIRED_KEYS = 1000;

function copyOfDefaults() {
  return { ...defaultSettings, calendars: [...defaultSettings.calendars], reminders: [...defaultSettings.reminders] };
}

function makeCharacters(timing) {
  return new Map(Object.entries(characterClasses).map(([id, Character]) => [id, new Character(timing)]));
}

// One controller per page, running on `clock` and `frames` (the browser's
// unless given). `flightCharacters` (a Map from id to an object with `fly`)
// is made from `characterClasses` unless given.
export function createOverlay({
  stage,
  dim,
  clock = browserClock,
  frames = browserFrames,
  flightCharacters = makeCharacters({ clock, frames }),
}) {
  let currentSettings = copyOfDefaults();
  // The reminders already shown, by key "{id}@{minutes}"; kept by the host
  // too, so that a reload of the page shows none of them again.
  let firedKeys = new Set();
  let demoCount = 0;
  const agenda = createAgenda({ settings: () => currentSettings, clock });
  const runner = createFlightRunner({ stage, dim, characters: flightCharacters, clock });

  // Hands the host what the scheduler must not forget, and when the next
  // reminder falls due.
  function remember() {
    saveSchedulerState({ firedKeys }, nextDueAt(agenda.events, currentSettings, clock.now(), firedKeys));
  }

  async function refreshEvents() {
    await agenda.refresh();
    remember();
  }

  // One pass: flies at most one due reminder, and none while a flight is on.
  function checkReminders() {
    if (runner.flying) return;
    if (firedKeys.size > MAX_FIRED_KEYS) firedKeys.clear();
    const [next] = dueReminders(agenda.events, currentSettings, clock.now(), firedKeys);
    if (!next) return;
    firedKeys.add(next.key);
    remember();
    runner.run(next.request.event.character, next.request);
  }

  // Every request counts, also one that the runner drops.
  function startDemoFlight(characterId) {
    demoCount += 1;
    const { character, request } = demoFlight(demoCount, characterId, currentSettings, clock.now());
    return runner.run(character, request);
  }

  async function reloadSettings() {
    currentSettings = await loadSettings();
    await refreshEvents();
  }

  // The page listens to its events and checks for due reminders at once,
  // whatever the downloads do; the promise ends with the first refresh.
  async function start() {
    currentSettings = await loadSettings();
    ({ firedKeys } = await loadSchedulerState());
    clock.setInterval(refreshEvents, REFRESH_MS);
    clock.setInterval(checkReminders, CHECK_MS);
    await listen('settings-changed', () => {
      reloadSettings().catch((error) => console.error('Caricamento impostazioni fallito', error));
    });
    await listen('demo-flight', ({ payload }) => {
      startDemoFlight(payload?.character);
    });
    await refreshEvents();
  }

  return {
    start,
    refreshEvents,
    checkReminders,
    stageForOffset: (minutes) => stageForOffset(minutes, currentSettings.escalationEnabled),
    runFlight: runner.run,
    reportClickRects: runner.reportClickRects,
    startDemoFlight,
    demoAgenda: () => demoAgenda(clock.now()),
    get upcomingEvents() {
      return agenda.events;
    },
    get firedKeys() {
      return firedKeys;
    },
    get flying() {
      return runner.flying;
    },
    get demoCount() {
      return demoCount;
    },
  };
}
