// What both pages share: the settings record and its store, the character
// catalogue, and the extraction of meetings from a feed (done by the host).
import { invoke } from './bridge.js';

// A calendar entry is an iCalendar address or, naming its source's uid in
// `desktopSource`, a calendar of the desktop's calendar service; entries
// pass through the functions below unchanged, of either kind.
export { isDesktopEntry } from './calendar-kinds.js';

const STORE_PATH = 'settings.json';
const SETTINGS_KEY = 'settings';

function deepFreeze(value) {
  for (const member of Object.values(value)) {
    if (member && typeof member === 'object') deepFreeze(member);
  }
  return Object.freeze(value);
}

// Shared and read-only: callers copy it, never change it.
export const defaultSettings = deepFreeze({
  calendars: [],
  reminders: [10, 5, 1],
  soundEnabled: true,
  escalationEnabled: true,
  speedFactor: 1,
});

const copyOfDefaults = () => ({
  ...defaultSettings,
  calendars: [...defaultSettings.calendars],
  reminders: [...defaultSettings.reminders],
});

const isRecordObject = (value) =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

// Repairs a loaded value into a usable settings record. Members the record
// does not know are carried along; calendar entries and reminder values are
// not inspected; the switches are left whatever type they hold. `allScreens`
// (flights on every monitor), `onlyWithLink` (reminders only for meetings
// with a link) and `dndFinalOnly` (only final alarms while the desktop's "Do
// Not Disturb" is on) have no default here: absent, as in a record stored
// before they existed, they stay absent, and only `true` turns them on. So
// does `silencedSeries` (the series never to remind of, silenced-series.js),
// which becomes an empty list when it is there but is not a list.
export function normalizeSettings(value) {
  const record = { ...copyOfDefaults(), ...(isRecordObject(value) ? value : {}) };
  if (!Array.isArray(record.calendars)) record.calendars = [];
  if ('silencedSeries' in record && !Array.isArray(record.silencedSeries)) record.silencedSeries = [];
  if (!Array.isArray(record.reminders) || record.reminders.length === 0) {
    record.reminders = [...defaultSettings.reminders];
  }
  if (typeof record.speedFactor !== 'number' || !(record.speedFactor > 0)) {
    record.speedFactor = 1;
  }
  return record;
}

const openStore = () => invoke('store.load', { path: STORE_PATH, options: { autoSave: false } });
// Resolves undefined when the key is absent, null when null is stored.
const storeGet = (key) => invoke('store.get', { path: STORE_PATH, key });

async function storeSettings(record) {
  await invoke('store.set', { path: STORE_PATH, key: SETTINGS_KEY, value: record });
  await invoke('store.save', { path: STORE_PATH });
}

// Builds the record from the flat keys of the older layout (one calendar),
// stores it under "settings" and saves. The flat keys stay in the store.
// The gets run one after another, in a fixed order.
async function migrateFlatKeys(icalUrl) {
  const calendars = [];
  if (icalUrl) {
    const character = (await storeGet('character')) ?? 'ufo';
    calendars.push({ id: 'cal-1', name: 'Principale', icalUrl, character, enabled: true });
  }
  const flat = { calendars };
  const reminders = await storeGet('reminders');
  if (reminders !== undefined) flat.reminders = reminders;
  flat.soundEnabled = (await storeGet('soundEnabled')) ?? true;
  flat.escalationEnabled = (await storeGet('escalationEnabled')) ?? true;

  const record = normalizeSettings(flat);
  await storeSettings(record);
  return record;
}

export async function loadSettings() {
  await openStore();
  let stored = await storeGet(SETTINGS_KEY);
  // Absent, null, false, 0 and "" all mean "no settings record yet".
  if (!stored) {
    const icalUrl = await storeGet('icalUrl');
    if (icalUrl !== undefined) stored = await migrateFlatKeys(icalUrl);
  }
  return normalizeSettings(stored);
}

// Stores the record as given (no repair) and writes the file.
export async function saveSettings(record) {
  await openStore();
  await storeSettings(record);
}

const NOTHING_LEFT_OUT = Object.freeze({ cancelled: 0, declined: 0, overLimit: 0 });

// The meetings of a feed text starting between `from` and `to` (ms since the
// epoch, both included), earliest first, at most 10,000. Rejects with the
// host's error text. `source` tells whose calendar it is, so that the
// invitations its owner declined are left out: the feed's `url` (a Google
// Calendar address names its owner) and the calendar's `ownerEmail`; a value
// that is not a string counts as not given.
// The array also carries, as non-enumerable properties, `lost`: the events
// that could not be read, `{ count }`, and when count > 0 also the `line`
// and `reason` of the first of them; and `leftOut`: the meetings read but not
// returned, `{ cancelled, declined, overLimit }`.
export async function parseEvents(text, from, to, source = {}) {
  const owner = {};
  for (const key of ['url', 'ownerEmail']) {
    if (typeof source[key] === 'string') owner[key] = source[key];
  }
  const { events, lost, leftOut = NOTHING_LEFT_OUT } = await invoke('parse_events', {
    text,
    from,
    to,
    ...owner,
  });
  return Object.defineProperties(events, { lost: { value: lost }, leftOut: { value: leftOut } });
}

export const characterIds = deepFreeze(['ufo', 'train', 'cat', 'snail', 'plane']);

export const characters = deepFreeze({
  ufo: {
    emoji: '\u{1F6F8}',
    label: 'UFO',
    hint: 'Attraversa lo schermo col banner della call; a 1 minuto ti \u00ABabduce\u00BB col raggio traente.',
  },
  train: {
    emoji: '\u{1F682}',
    label: 'Trenino',
    hint: "La locomotiva è la prossima call, i vagoni il resto dell'agenda. A 1 minuto il tabellone annuncia la partenza.",
  },
  cat: {
    emoji: '\u{1F408}',
    label: 'Gatto',
    hint: 'Cammina sul bordo dello schermo e a 1 minuto butta giù la notifica come un bicchiere. Se lo ignori, fa cadere altra roba.',
  },
  snail: {
    emoji: '\u{1F40C}',
    label: 'Lumaca',
    hint: "Parte al primo promemoria e arriva al bordo destro esattamente all'ora della call: la sua posizione È il countdown.",
  },
  plane: {
    emoji: '\u2708\uFE0F',
    label: 'Aereo ZEVO',
    hint: "L'aereo aziendale coi colori sociali traina lo striscione della call; a 1 minuto ti consegna la carta d'imbarco: gate 2, si parte.",
  },
});
