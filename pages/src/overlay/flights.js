// The overlay's controller: holds the settings, refreshes the agenda every
// two minutes (and at once when the network is back or the machine wakes),
// looks every five seconds for a reminder that has come due and hands it to
// the flight runner, and answers the page events.
import { invoke, listen } from '../bridge.js';
import { browserClock, browserFrames } from '../clock.js';
import { isDesktopEntry } from '../calendar-kinds.js';
import { defaultSettings, loadSettings } from '../settings-io.js';
import { LOOK_BACK_MS, createAgenda } from './agenda.js';
import { createAlarmCommands } from './alarm-commands.js';
import {
  afterUnlock,
  awayDesktop,
  crossingsSilenced,
  desktopFrom,
  heldAfterRefresh,
  hold,
  release,
} from './away.js';
import { clockTime, dayAgenda } from './day-agenda.js';
import { demoAgenda, demoFlight } from './demo.js';
import { createFlightRunner } from './flight-runner.js';
import { afterRefresh, canSnooze, dueSnooze, isPaused, nextSnoozeDue, noHolds, pause, resume, settle, snooze, snoozeFlown } from './holds.js';
import { dueReminders, flightRequest, nextDueAt, stageForOffset } from './reminders.js';
import { nextFinalAlarm, queueFinalAlarm } from './final-alarms.js';
import { isListed, remindsOf } from './which-meetings.js';
import { seriesOf, silenceSeries } from '../silenced-series.js';
import { loadSchedulerState, saveSchedulerState } from './scheduler-memory.js';
import { UfoCharacter } from './characters/ufo.js';
import { TrainCharacter } from './characters/train.js';
import { CatCharacter } from './characters/cat.js';
import { SnailCharacter } from './characters/snail.js';
import { PlaneCharacter } from './characters/plane.js';
import { isCrossing } from './characters/kit.js';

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
  // Final alarms that fell due while the session was locked (away.js); kept
  // by the host with the fired keys.
  let held = [];
  // The session's lock and the desktop's "Do Not Disturb", as the host tells.
  let desktop = awayDesktop();
  // The meeting's reminder on screen, { character, request }, or null (none,
  // or a demo).
  let onScreen = null;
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
    saveSchedulerState({ firedKeys, holds, held }, next.length > 0 ? Math.min(...next) : null);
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

  // Tells the desktop that a meeting began while its final alarm went
  // unanswered (timed out, or held too long while the screen was locked).
  function notifyStarted(event) {
    const { id, title, link } = event;
    invoke('notify_meeting_started', { id, title, time: clockTime(event.start), link: link ?? null }).catch(
      (error) => console.error('Notifica della riunione non inviata', error),
    );
  }

  // Every flight goes through here: what waited for it flies once it is over.
  async function fly(character, request, handlers) {
    await runner.run(character, request, handlers);
    flyWaiting();
  }

  // A meeting's reminder or final alarm (not a demo), with `handlers` or
  // else its card's snooze and a notification when it times out. A trip
  // of the meeting that a final alarm ended is not taken up again: the
  // meeting flies anew.
  async function flyMeeting(character, request, handlers = meetingHandlers(request.event, character)) {
    if (endedTrip?.request.event.id === request.event.id) endedTrip = null;
    onScreen = { character, request };
    await fly(character, request, handlers);
    if (onScreen?.request === request) onScreen = null;
  }

  function meetingHandlers(event, character) {
    return { ...snoozeHandlers(event, character), onTimeout: () => notifyStarted(event) };
  }

  // At a flight's end (and on every pass with none on) what waited flies,
  // one at a time, and nothing while the session is locked. First the final
  // alarms the lock held (at the unlock), then the final alarms that fell
  // due under another one (not seen yet either), then a snoozed alarm come
  // due, last a snail's trip that a final alarm ended.
  function flyWaiting() {
    if (runner.flying || desktop.locked) return false;
    return flyLockHeld() || flyQueuedFinalAlarm() || flyDueSnooze() || goOnWithTrip();
  }

  // Earliest start first; one whose meeting started too long ago becomes a
  // notification, and one no longer reminded of (its series silenced
  // meanwhile) is dropped. Not while the reminders are paused.
  function flyLockHeld() {
    if (held.length === 0 || isPaused(holds, clock.now())) return false;
    const stillDue = held.filter((h) => remindsOf(h.event, currentSettings));
    const { missed, next, held: rest } = afterUnlock(stillDue, clock.now());
    held = rest;
    for (const { event } of missed) notifyStarted(event);
    remember();
    if (!next) return false;
    flyMeeting(next.character, flightRequest(next.event, 'abduction', currentSettings, listedEvents()));
    return true;
  }

  function flyQueuedFinalAlarm() {
    if (isPaused(holds, clock.now())) return false;
    const { next, rest } = nextFinalAlarm(finalAlarms, clock.now(), (event) => remindsOf(event, currentSettings));
    finalAlarms = rest;
    if (!next) return false;
    flyMeeting(next.character, next.request);
    return true;
  }

  function flyDueSnooze() {
    const due = dueSnooze(holds, clock.now());
    if (!due) return false;
    holds = snoozeFlown(holds, due.event.id);
    remember();
    flyMeeting(due.character, flightRequest(due.event, 'abduction', currentSettings, listedEvents()));
    return true;
  }

  // Not while paused: by the pause's end the trip is over. Nor when "Do Not
  // Disturb" keeps crossings off the screen.
  function goOnWithTrip() {
    const trip = endedTrip;
    endedTrip = null;
    const now = clock.now();
    if (!trip || trip.request.event.start <= now || isPaused(holds, now) || !remindsOf(trip.request.event, currentSettings)) {
      return false;
    }
    if (crossingsSilenced(currentSettings, desktop) && isCrossing(trip.request)) return false;
    (trip.ofMeeting ? flyMeeting : fly)(trip.characterId, trip.request, trip.more);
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
      ({ request }) => !isCrossing(request) && request.event.id !== flown,
    );
    if (finals.length === 0) return;
    for (const { key, request } of finals) {
      firedKeys.add(key);
      finalAlarms = queueFinalAlarm(finalAlarms, request.event.character, request);
    }
    remember();
    const ofMeeting = onScreen !== null && onScreen.request.event === runner.flownEvent; // not a demo
    const trip = runner.interruptCrossing();
    if (trip) endedTrip = { ...trip, ofMeeting };
  }

  // While the session is locked nothing flies: a final alarm that falls due
  // (snoozed ones too) waits for the unlock, and a crossing is dropped.
  function holdWhileLocked(events, now) {
    const due = dueReminders(events, currentSettings, now, firedKeys);
    let changed = due.length > 0;
    for (const { key, request } of due) {
      firedKeys.add(key);
      if (!isCrossing(request)) held = hold(held, request.event, request.event.character);
    }
    for (let snoozed = dueSnooze(holds, now); snoozed; snoozed = dueSnooze(holds, now)) {
      holds = snoozeFlown(holds, snoozed.event.id);
      held = hold(held, snoozed.event, snoozed.character);
      changed = true;
    }
    if (changed) remember();
  }

  // One pass. While the session is locked, only holds the final alarms that
  // fall due; while a flight is on, only queues them. Otherwise flies at most
  // one: what waited first (flyWaiting), then a due reminder, none while the
  // reminders are paused; with "Do Not Disturb" on, and the setting that
  // asks for it, only final alarms.
  function checkReminders() {
    noticeClockJump();
    const now = clock.now();
    holds = settle(holds, now);
    tellDay();
    if (firedKeys.size > MAX_FIRED_KEYS) firedKeys.clear();
    const events = listedEvents();
    if (desktop.locked) {
      if (!isPaused(holds, now)) holdWhileLocked(events, now);
      return;
    }
    if (runner.flying) {
      holdFinalAlarms(events);
      return;
    }
    if (flyWaiting() || isPaused(holds, now)) return;
    const silenced = crossingsSilenced(currentSettings, desktop);
    const next = dueReminders(events, currentSettings, now, firedKeys).find(
      (due) => !(silenced && isCrossing(due.request)),
    );
    if (!next) return;
    firedKeys.add(next.key);
    remember();
    flyMeeting(next.request.event.character, next.request);
  }

  // Locking the screen ends the flight on it. A final alarm on screen (or on
  // its way to its card, or a snail's card once it has arrived) is held for
  // the unlock, and so are the final alarms queued behind it, which then
  // keep the lock's rule (10 minutes, then a notification); a crossing is
  // dropped, while a trip that a final alarm had ended still goes on after
  // the alarms. Unlocking flies what was held at once.
  function setDesktop(value) {
    const wasLocked = desktop.locked;
    desktop = desktopFrom(value);
    if (desktop.locked && !wasLocked) {
      if (onScreen && (!isCrossing(onScreen.request) || runner.alarm)) {
        held = hold(held, onScreen.request.event, onScreen.character);
      }
      for (const { character, request } of finalAlarms) held = hold(held, request.event, character);
      finalAlarms = [];
      remember();
      runner.stop();
    } else if (!desktop.locked && wasLocked) {
      checkReminders();
    }
  }

  // A meeting joined from the keyboard with no alarm on screen: its later
  // reminders, its held, queued or snoozed alarm and its ended trip stay
  // quiet.
  function joinedAhead(event) {
    for (const minutes of currentSettings.reminders) firedKeys.add(`${event.id}@${minutes}`);
    held = release(held, event.id);
    finalAlarms = finalAlarms.filter((q) => q.request.event.id !== event.id);
    if (endedTrip?.request.event.id === event.id) endedTrip = null;
    holds = snoozeFlown(holds, event.id);
    remember();
  }

  const answerCommand = createAlarmCommands({
    alarm: () => runner.alarm,
    events: listedEvents,
    clock,
    onJoined: joinedAhead,
  });

  // Every request counts, also one that the runner drops. Demos fly also
  // while the reminders are paused, never while the screen is locked.
  function startDemoFlight(characterId) {
    demoCount += 1;
    if (desktop.locked) return Promise.resolve();
    const { character, request } = demoFlight(demoCount, characterId, currentSettings, clock.now());
    return fly(character, request);
  }

  // A snooze, or an alarm held while locked, stays while its meeting is
  // still in the feeds. Calendars that failed are read once more RETRY_MS
  // later (`only`: the ids of the calendars to read, for such a retry, which
  // brings no further one, or for a change that the desktop's calendar
  // service told).
  async function refreshEvents(only = null) {
    const windowStart = clock.now() - LOOK_BACK_MS;
    const failed = await agenda.refresh(only);
    const listed = listedEvents();
    holds = afterRefresh(holds, listed, windowStart);
    held = heldAfterRefresh(held, listed, windowStart);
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
    ({ firedKeys, holds, held } = await loadSchedulerState());
    desktop = desktopFrom(await invoke('desktop_state').catch(() => null));
    clock.setInterval(() => refreshEvents(), REFRESH_MS);
    clock.setInterval(checkReminders, CHECK_MS);
    await listen('settings-changed', () => {
      reloadSettings().catch((error) => console.error('Caricamento impostazioni fallito', error));
    });
    await listen('demo-flight', ({ payload }) => {
      startDemoFlight(payload?.character);
    });
    // The desktop's calendars change live: only the one that changed is read
    // again, and all of them when the desktop's list changed (one may have
    // come back or gone).
    const refreshDesktop = (picked) => {
      const ids = currentSettings.calendars.filter((c) => isDesktopEntry(c) && picked(c)).map((c) => c.id);
      if (ids.length === 0) return;
      refreshEvents(ids).catch((error) => console.error('Aggiornamento calendari del desktop fallito', error));
    };
    await listen('desktop-calendar-changed', ({ payload }) => {
      refreshDesktop((calendar) => calendar.desktopSource === payload?.uid);
    });
    await listen('desktop-calendars-changed', () => refreshDesktop(() => true));
    await listen('pause-reminders', () => setPaused(true));
    // From the tray's "Non ricordare più «…»" of a meeting.
    await listen('silence-series', ({ payload }) => {
      const series = seriesOf(payload);
      if (!series) return;
      silenceSeries(series).catch((error) => console.error('Silenziamento serie fallito', error));
    });
    await listen('resume-reminders', () => setPaused(false));
    await listen('refresh-now', () => refreshSoon());
    await listen('desktop-state', ({ payload }) => setDesktop(payload));
    await listen('alarm-command', ({ payload }) => {
      const outcome = answerCommand(payload?.command);
      invoke('alarm_command_done', { id: payload?.id, ...outcome }).catch((error) =>
        console.error('Risposta al comando non inviata', error),
      );
    });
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
    // The final alarms held while the screen is locked.
    get held() {
      return held;
    },
    get demoCount() {
      return demoCount;
    },
  };
}
