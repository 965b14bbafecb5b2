// The overlay's controller: keeps the meetings of the next 24 hours, finds
// the reminders that come due and flies one character at a time, telling the
// host while a flight is on and which areas of the screen take clicks.
import { invoke, listen } from '../bridge.js';
import { defaultSettings, loadSettings, parseEvents } from '../settings-io.js';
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
const FALLBACK_CHARACTER = 'ufo';

const REFRESH_MS = 120000;
const CHECK_MS = 5000;
const CLICK_REPORT_MS = 120;
const REMINDER_WINDOW_MS = 60000; // a reminder may show up to a minute after it is due
const LOOK_BACK_MS = 60000;
const LOOK_AHEAD_MS = 86400000;
const MAX_FIRED_KEYS = 1000;
const AGENDA_SIZE = 3;

const DEMO_STAGES = ['flyby', 'hover', 'abduction'];
const DEMO_MINUTES = { flyby: 10, hover: 5, abduction: 1 };
const DEMO_TITLE = 'Demo: standup con il team';
const DEMO_LINK = 'https://meet.google.com/';
const SNAIL_DEMO_LEAD_MS = 40000;

// A command whose answer and failure are of no interest to the page.
async function fireAndForget(cmd, args) {
  try {
    await invoke(cmd, args);
  } catch {
    // Not reported: the next report, or the user's next click, will do.
  }
}

function copyOfDefaults() {
  return { ...defaultSettings, calendars: [...defaultSettings.calendars], reminders: [...defaultSettings.reminders] };
}

function makeCharacters() {
  return new Map(Object.entries(characterClasses).map(([id, Character]) => [id, new Character()]));
}

// One controller per page. `flightCharacters` (a Map from id to an object
// with `fly`) is made from `characterClasses` unless given.
export function createOverlay({ stage, dim, flightCharacters = makeCharacters() }) {
  let currentSettings = copyOfDefaults();
  let upcomingEvents = [];
  const firedKeys = new Set();
  let flying = false;
  let demoCount = 0;
  // Each calendar's events from its last download that ended, by calendar.
  const eventsByCalendar = new Map();
  // The download of each feed address still under way: a refresh that needs
  // one meanwhile waits for it rather than starting another.
  const pendingDownloads = new Map();

  const handlers = {
    onJoin: (url) => {
      fireAndForget('opener.open_url', { url });
    },
  };

  function download(url) {
    let pending = pendingDownloads.get(url);
    if (!pending) {
      pending = invoke('fetch_ical', { url }).finally(() => pendingDownloads.delete(url));
      pendingDownloads.set(url, pending);
    }
    return pending;
  }

  async function eventsOf(calendar, from, to) {
    try {
      const events = await parseEvents(await download(calendar.icalUrl), from, to);
      const { lost } = events;
      if (lost.count > 0) {
        console.warn(
          `Calendario «${calendar.name}»: ${lost.count} eventi illeggibili ignorati (riga ${lost.line}: ${lost.reason})`,
        );
      }
      return events;
    } catch (error) {
      console.error(`Aggiornamento calendario «${calendar.name}» fallito`, error);
      return [];
    }
  }

  const enabledCalendars = () => currentSettings.calendars.filter((c) => c?.enabled && c.icalUrl);
  const calendarKey = (calendar) => `${calendar.id}\n${calendar.icalUrl}`;

  // Rebuilds upcomingEvents from the calendars of the current settings;
  // results of calendars no longer among them are dropped.
  function mergeEvents() {
    const calendars = enabledCalendars();
    const current = new Set(calendars.map(calendarKey));
    for (const key of eventsByCalendar.keys()) if (!current.has(key)) eventsByCalendar.delete(key);
    // The first calendar to list an event decides its character.
    const seen = new Set();
    const merged = [];
    for (const calendar of calendars) {
      for (const event of eventsByCalendar.get(calendarKey(calendar)) ?? []) {
        if (seen.has(event.id)) continue;
        seen.add(event.id);
        merged.push({ ...event, character: calendar.character });
      }
    }
    merged.sort((a, b) => a.start - b.start); // stable: ties keep calendar, then feed order
    upcomingEvents = merged;
  }

  // Each calendar's events count as soon as its own download ends, so a
  // slow or hung feed holds back none of the others.
  async function refreshEvents() {
    const calendars = enabledCalendars();
    if (calendars.length === 0) {
      mergeEvents();
      return;
    }
    const now = Date.now();
    await Promise.all(
      calendars.map(async (calendar) => {
        eventsByCalendar.set(calendarKey(calendar), await eventsOf(calendar, now - LOOK_BACK_MS, now + LOOK_AHEAD_MS));
        mergeEvents();
      }),
    );
  }

  function stageForOffset(minutes) {
    if (currentSettings.escalationEnabled === false) return 'flyby';
    if (minutes <= 1) return 'abduction';
    if (minutes <= 7) return 'hover';
    return 'flyby';
  }

  function checkReminders() {
    if (flying) return;
    if (firedKeys.size > MAX_FIRED_KEYS) firedKeys.clear();
    const now = Date.now();
    for (const event of upcomingEvents) {
      for (const minutes of currentSettings.reminders) {
        const due = event.start - minutes * 60000;
        if (now < due || now >= due + REMINDER_WINDOW_MS) continue;
        const key = `${event.id}@${minutes}`;
        if (firedKeys.has(key)) continue;
        firedKeys.add(key);
        runFlight(event.character, {
          event,
          stage: stageForOffset(minutes),
          soundEnabled: currentSettings.soundEnabled,
          speedFactor: currentSettings.speedFactor,
          agenda: upcomingEvents.filter((e) => e.start > event.start).slice(0, AGENDA_SIZE),
        });
        return; // one reminder per pass
      }
    }
  }

  function reportClickRects() {
    const rects = [...stage.ownerDocument.querySelectorAll('.clickable')].map((element) => {
      const box = element.getBoundingClientRect();
      return { x: box.left, y: box.top, w: box.width, h: box.height };
    });
    fireAndForget('set_click_rects', { rects });
  }

  // Flies one character; a request made while another flight is on is
  // dropped. Whatever fails along the way, the host is told the flight is
  // over and `flying` is cleared, so later reminders still fly.
  async function runFlight(characterId, request) {
    if (flying) return;
    flying = true;
    let reporter = null;
    try {
      await invoke('set_flight_active', { active: true });
      reporter = setInterval(reportClickRects, CLICK_REPORT_MS);
      const character = flightCharacters.get(characterId) ?? flightCharacters.get(FALLBACK_CHARACTER);
      await character.fly(stage, dim, request, handlers);
    } catch (error) {
      console.error('Volo interrotto', error);
    } finally {
      clearInterval(reporter);
      // The host empties its rectangles before it leaves flight mode.
      for (const [cmd, args] of [['set_click_rects', { rects: [] }], ['set_flight_active', { active: false }]]) {
        try {
          await invoke(cmd, args);
        } catch (error) {
          console.error('Volo interrotto', error);
        }
      }
      flying = false;
    }
  }

  function demoAgenda() {
    const now = Date.now();
    return [
      { id: 'demo-a1', title: 'Review sprint', start: now + 3600000, link: null },
      { id: 'demo-a2', title: '1:1 con Tobia', start: now + 7200000, link: null },
    ];
  }

  function startDemoFlight(characterId) {
    demoCount += 1;
    const count = demoCount;
    const firstEnabled = currentSettings.calendars.find((c) => c?.enabled);
    const character = characterId || firstEnabled?.character || FALLBACK_CHARACTER;
    const common = {
      soundEnabled: currentSettings.soundEnabled,
      speedFactor: currentSettings.speedFactor,
    };
    const demoEvent = (at) => ({ id: `demo-${count}`, title: DEMO_TITLE, start: at, link: DEMO_LINK });
    if (character === 'snail') {
      // The snail times its walk by the start; no agenda.
      return runFlight(character, { event: demoEvent(Date.now() + SNAIL_DEMO_LEAD_MS), stage: 'flyby', ...common });
    }
    const stageName = DEMO_STAGES[(count - 1) % DEMO_STAGES.length];
    return runFlight(character, {
      event: demoEvent(Date.now() + DEMO_MINUTES[stageName] * 60000),
      stage: stageName,
      ...common,
      agenda: demoAgenda(),
    });
  }

  async function reloadSettings() {
    currentSettings = await loadSettings();
    await refreshEvents();
  }

  // The page listens to its events and checks for due reminders at once,
  // whatever the downloads do; the promise ends with the first refresh.
  async function start() {
    currentSettings = await loadSettings();
    setInterval(refreshEvents, REFRESH_MS);
    setInterval(checkReminders, CHECK_MS);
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
    stageForOffset,
    runFlight,
    reportClickRects,
    startDemoFlight,
    demoAgenda,
    get upcomingEvents() {
      return upcomingEvents;
    },
    get firedKeys() {
      return firedKeys;
    },
    get flying() {
      return flying;
    },
    get demoCount() {
      return demoCount;
    },
  };
}
