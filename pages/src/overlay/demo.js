// Demonstration flights, asked for from the tray and the settings page: a
// made-up meeting whose stage moves on at each demo, so that three demos in
// a row show a flyby, a hover and a final alarm.
import { browserClock } from '../clock.js';
import { FALLBACK_CHARACTER } from './flight-runner.js';

const DEMO_STAGES = ['flyby', 'hover', 'abduction'];
const DEMO_MINUTES = { flyby: 10, hover: 5, abduction: 1 };
const DEMO_TITLE = 'Demo: standup con il team';
const DEMO_LINK = 'https://meet.google.com/';
const SNAIL_DEMO_LEAD_MS = 40000;

// The later meetings a demo shows (the train's wagons).
export function demoAgenda(now = browserClock.now()) {
  return [
    { id: 'demo-a1', title: 'Review sprint', start: now + 3600000, link: null },
    { id: 'demo-a2', title: '1:1 con Tobia', start: now + 7200000, link: null },
  ];
}

// The demo number `count` (from 1) at `now`: the character that flies it and
// its request. Without a character asked for, the first enabled calendar's
// flies. A snail demo uses up a step of the stage cycle as well.
export function demoFlight(count, characterId, settings, now) {
  const firstEnabled = settings.calendars.find((c) => c?.enabled);
  const character = characterId || firstEnabled?.character || FALLBACK_CHARACTER;
  const common = {
    soundEnabled: settings.soundEnabled,
    speedFactor: settings.speedFactor,
  };
  const demoEvent = (lead) => ({ id: `demo-${count}`, title: DEMO_TITLE, start: now + lead, link: DEMO_LINK });
  if (character === 'snail') {
    // The snail times its walk by the start; no agenda.
    return { character, request: { event: demoEvent(SNAIL_DEMO_LEAD_MS), stage: 'flyby', ...common } };
  }
  const stage = DEMO_STAGES[(count - 1) % DEMO_STAGES.length];
  return {
    character,
    request: { event: demoEvent(DEMO_MINUTES[stage] * 60000), stage, ...common, agenda: demoAgenda(now) },
  };
}
