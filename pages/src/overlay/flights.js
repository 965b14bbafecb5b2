// The overlay's controller: holds the settings, refreshes the agenda every
// two minutes (and at once when the network is back or the machine wakes),
// looks every five seconds for a reminder that has come due and hands it to
// the flight runner, and answers the page events.
import { invoke, listen } from '../bridge.js';
import { browserClock, browserFrames } from '../clock.js';
import { defaultSettings, loadSettings } from '../settings-io.js';
import { LOOK_BACK_MS, createAgenda } from './agenda.js';
import { dayAgenda } from './day-agenda.js';
import { demoAgenda, demoFlight } from './demo.js';
import { createFlightRunner } from './flight-runner.js';
import { afterRefresh, canSnooze, dueSnooze, isPaused, nextSnoozeDue, noHolds, pause, resume, settle, snooze, snoozeFlown } from './holds.js';
import { dueReminders, flightRequest, nextDueAt, stageForOffset } from './reminders.js';
import { isFinalAlarm, nextFinalAlarm, queueFinalAlarm } from './final-alarms.js';
import { isListed, remindsOf } from './which-meetings.js';
import { seriesOf, silenceSeries } from '../silenced-series.js';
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
// A calendar whose read failed is read once more this much later.
const RETRY_MS = 30000;
// Refreshes for the network's return or a wake come at most this often.
const WAKE_REFRESH_MS = 10000;
// Two checks this much further apart than CHECK_MS: the machine slept (or
// its clock was set), where nothing else tells of a wake.
const CLOCK_JUMP_MS = 30000;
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
  const runner = createFlightRunner({
    stage,
    dim,
    characters: flightCharacters,
    clock,
    // Only `true` turns it on: the record keeps whatever type was stored.
    allScreens: () => currentSettings.allScreens === true,
  });
  // Snoozes and the pause, plain data (holds.js); kept by the host with the
  // fired keys.
  let holds = noHolds();
  let toldDay = null; // the day agenda the host has, as JSON
  // Final alarms that fell due under another one (final-alarms.js), and a
  // snail's trip one of them ended, to go on once they are over.
  let finalAlarms = [];
  let endedTrip = null;
  let retryTimer = null; // the one retry pending, of the calendars in `toRetry`
  const toRetry = new Set(); // ids of calendars that failed, not tried again yet
  let lastWakeRefreshAt = -Infinity;
  let wakeTimer = null; // a wake refresh held back by WAKE_REFRESH_MS
  let lastCheckAt = null;

  // The meetings of the agenda that are listed at all (which-meetings.js).
  const listedEvents = () => agenda.events.filter((e) => isListed(e, currentSettings));

  // Hands the host what the scheduler must not forget, and when the next
  // reminder or snoozed alarm falls due.
  function remember() {
    const dues = [nextDueAt(listedEvents(), currentSettings, clock.now(), firedKeys), nextSnoozeDue(holds)];
    const next = dues.filter((at) => at !== null);
    saveSchedulerState({ firedKeys, holds }, next.length > 0 ? Math.min(...next) : null);
  }

  // Tells the host the day at a glance when it has changed.
  function tellDay() {
    const day = { ...dayAgenda(listedEvents(), holds, clock.now()), stale: agenda.stale() };
    const json = JSON.stringify(day);
    if (json === toldDay) return;
    toldDay = json;
    invoke('set_day_agenda', day).catch((error) => {
      toldDay = null;
      console.error('Agenda del giorno non aggiornata', error);
    });
  }

  // A reminder's card offers a snooze while its meeting can still take one.
  function snoozeHandlers(event, character) {
    if (!canSnooze(holds, event, clock.now())) return {};
    return {
      onSnooze: () => {
        holds = snooze(holds, event, character, clock.now());
        remember();
      },
    };
  }

  // Every flight goes through here: a final alarm held back by it, or a
  // snoozed alarm that came due while it was on, flies as soon as it is over.
  async function fly(character, request, handlers) {
    await runner.run(character, request, handlers);
    flyHeld();
  }

  // A held-back final alarm first (it has not been seen yet), then a snoozed
  // one, then a trip that a final alarm ended.
  function flyHeld() {
    return !runner.flying && (flyHeldFinalAlarm() || flyDueSnooze() || goOnWithTrip());
  }

  // Not while paused: by the pause's end the trip is over.
  function goOnWithTrip() {
    const trip = endedTrip;
    endedTrip = null;
    const now = clock.now();
    if (!trip || trip.request.event.start <= now || isPaused(holds, now) || !remindsOf(trip.request.event, currentSettings)) {
      return false;
    }
    fly(trip.characterId, trip.request, trip.more);
    return true;
  }

  function flyHeldFinalAlarm() {
    if (isPaused(holds, clock.now())) return false;
    const { next, rest } = nextFinalAlarm(finalAlarms, clock.now(), (event) => remindsOf(event, currentSettings));
    finalAlarms = rest;
    if (!next) return false;
    const { event } = next.request;
    fly(next.character, next.request, snoozeHandlers(event, next.character));
    return true;
  }

  function flyDueSnooze() {
    const due = dueSnooze(holds, clock.now());
    if (!due) return false;
    holds = snoozeFlown(holds, due.event.id);
    remember();
    const request = flightRequest(due.event, 'abduction', currentSettings, listedEvents());
    fly(due.character, request, snoozeHandlers(due.event, due.character));
    return true;
  }

  // A final alarm is never lost to another meeting's flight: a crossing (or
  // a snail's trip) ends at once for it, and under another final alarm it
  // waits to fly next. The flown meeting's own reminders keep the rule of
  // every other reminder: shown later within their minute, or not at all.
  function holdFinalAlarms(events) {
    if (isPaused(holds, clock.now())) return;
    const flown = runner.flownEvent?.id;
    const finals = dueReminders(events, currentSettings, clock.now(), firedKeys).filter(
      ({ request }) => isFinalAlarm(request) && request.event.id !== flown,
    );
    if (finals.length === 0) return;
    for (const { key, request } of finals) {
      firedKeys.add(key);
      finalAlarms = queueFinalAlarm(finalAlarms, request.event.character, request);
    }
    remember();
    endedTrip = runner.interruptCrossing() ?? endedTrip;
  }

  // One pass: flies at most one due reminder, a held-back or snoozed alarm
  // first, and none while the reminders are paused; while a flight is on,
  // only holds back the final alarms that fall due.
  function checkReminders() {
    noticeClockJump();
    holds = settle(holds, clock.now());
    tellDay();
    if (firedKeys.size > MAX_FIRED_KEYS) firedKeys.clear();
    const events = listedEvents();
    if (runner.flying) {
      holdFinalAlarms(events);
      return;
    }
    if (flyHeld() || isPaused(holds, clock.now())) return;
    const [next] = dueReminders(events, currentSettings, clock.now(), firedKeys);
    if (!next) return;
    firedKeys.add(next.key);
    remember();
    const { event } = next.request;
    if (endedTrip?.request.event.id === event.id) endedTrip = null; // flies anew
    fly(event.character, next.request, snoozeHandlers(event, event.character));
  }

  // Every request counts, also one that the runner drops. Demos fly also
  // while the reminders are paused.
  function startDemoFlight(characterId) {
    demoCount += 1;
    const { character, request } = demoFlight(demoCount, characterId, currentSettings, clock.now());
    return fly(character, request);
  }

  // A snooze stays while its meeting is still in the feeds. Calendars that
  // failed are read once more RETRY_MS later (`only`: the calendars of such
  // a retry, which brings no further one).
  async function refreshEvents(only = null) {
    const windowStart = clock.now() - LOOK_BACK_MS;
    const failed = await agenda.refresh(only);
    holds = afterRefresh(holds, listedEvents(), windowStart);
    tellDay();
    remember();
    if (only !== null) return;
    for (const id of failed) toRetry.add(id);
    if (toRetry.size > 0 && retryTimer === null) {
      retryTimer = clock.setTimeout(() => {
        retryTimer = null;
        const ids = [...toRetry];
        toRetry.clear();
        refreshEvents(ids).catch((error) => console.error('Nuovo tentativo fallito', error));
      }, RETRY_MS);
    }
  }

  // The network is back or the machine woke: every calendar at once, at
  // most once every WAKE_REFRESH_MS (a later call waits for its turn).
  function refreshSoon() {
    if (wakeTimer !== null) return;
    const wait = lastWakeRefreshAt + WAKE_REFRESH_MS - clock.now();
    const run = () => {
      wakeTimer = null;
      lastWakeRefreshAt = clock.now();
      refreshEvents().catch((error) => console.error('Aggiornamento al risveglio fallito', error));
    };
    if (wait <= 0) run();
    else wakeTimer = clock.setTimeout(run, wait);
  }

  function noticeClockJump() {
    const now = clock.now();
    if (lastCheckAt !== null && Math.abs(now - lastCheckAt - CHECK_MS) > CLOCK_JUMP_MS) refreshSoon();
    lastCheckAt = now;
  }

  function setPaused(paused) {
    holds = paused ? pause(holds, clock.now()) : resume(holds, clock.now());
    tellDay();
    remember();
  }

  // The copies kept of the last good feeds, for calendars not read yet;
  // the host drops those of calendars gone from the settings.
  async function loadKept() {
    try {
      if ((await agenda.loadKept()) === 0) return;
      tellDay();
      remember();
    } catch (error) {
      console.error('Copie locali dei calendari non lette', error);
    }
  }

  async function reloadSettings() {
    currentSettings = await loadSettings();
    await loadKept();
    await refreshEvents();
  }

  // The page listens to its events and checks for due reminders at once,
  // whatever the downloads do; the promise ends with the first refresh.
  async function start() {
    currentSettings = await loadSettings();
    ({ firedKeys, holds } = await loadSchedulerState());
    clock.setInterval(() => refreshEvents(), REFRESH_MS);
    clock.setInterval(checkReminders, CHECK_MS);
    await listen('settings-changed', () => {
      reloadSettings().catch((error) => console.error('Caricamento impostazioni fallito', error));
    });
    await listen('demo-flight', ({ payload }) => {
      startDemoFlight(payload?.character);
    });
    await listen('pause-reminders', () => setPaused(true));
    // From the tray's "Non ricordare più «…»" of a meeting.
    await listen('silence-series', ({ payload }) => {
      const series = seriesOf(payload);
      if (!series) return;
      silenceSeries(series).catch((error) => console.error('Silenziamento serie fallito', error));
    });
    await listen('resume-reminders', () => setPaused(false));
    await listen('refresh-now', () => refreshSoon());
    // The kept copies first: reminders work before the network does.
    await loadKept();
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
    // The meetings listed: neither all-day nor of a silenced series.
    get upcomingEvents() {
      return listedEvents();
    },
    get firedKeys() {
      return firedKeys;
    },
    get flying() {
      return runner.flying;
    },
    // Snoozes and pause, as plain data.
    get holds() {
      return holds;
    },
    get demoCount() {
      return demoCount;
    },
  };
}
