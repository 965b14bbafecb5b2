// The settings window page: edits the calendars and preferences in memory
// and writes them only when the user presses Salva.
//
// Importing this module wires the form and loads the stored settings (see
// `pageReady` at the bottom).
import { invoke, emit } from '../bridge.js';
import {
  defaultSettings,
  loadSettings,
  saveSettings,
  parseEvents,
  characterIds,
  characters,
} from '../settings-io.js';

const REMINDER_OFFSETS = [30, 10, 5, 1];
const VERIFY_WINDOW_MS = 7 * 24 * 60 * 60 * 1000;
const SAVED_NOTICE_MS = 3000;
const URL_PLACEHOLDER = 'https://calendar.google.com/calendar/ical/…/private-…/basic.ics';
const NOT_A_FEED =
  "⚠️ L'URL risponde ma non è un feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics).";
// Shown for a stored character this version does not know; the overlay
// flies the UFO for such an id, so the test button shows the UFO.
const UNKNOWN_CHARACTER_EMOJI = characters.ufo.emoji;

// Warnings for addresses of the wrong kind; the first match wins.
const URL_ADVICE = [
  [
    'cid=',
    "⚠️ Questo è il link di condivisione, non il feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics).",
  ],
  [
    '/embed',
    "⚠️ Questo è il link della pagina incorporabile: nella stessa sezione c'è l'«Indirizzo segreto in formato iCal», usa quello.",
  ],
  [
    '/public/',
    "⚠️ Questo è l'indirizzo PUBBLICO (funziona solo con calendario reso pubblico). Usa l'«Indirizzo segreto» con /private-…/basic.ics.",
  ],
];

// The calendars being edited: copies of the stored entries, changed in
// place by the rows and written only by Salva.
let workingCalendars = [];
// Calendars added since the page was loaded; never restarts.
let idCounter = 0;
let savedNoticeTimer = null;

const byId = (id) => document.getElementById(id);
const asText = (value) => (value == null ? '' : String(value));
const errorText = (error) => (typeof error === 'string' ? error : asText(error?.message ?? error));
const knownCharacter = (id) => (Object.hasOwn(characters, id) ? characters[id] : null);
const testButtonText = (id) => `Prova ${knownCharacter(id)?.emoji ?? UNKNOWN_CHARACTER_EMOJI}`;

function element(tag, properties = {}, children = []) {
  const node = document.createElement(tag);
  Object.assign(node, properties);
  node.append(...children);
  return node;
}

function sendDemoFlight(payload) {
  emit('demo-flight', payload).catch((error) => console.error('Invio prova animazione fallito', error));
}

export function newCalendarId() {
  idCounter += 1;
  return `cal-${Date.now()}-${idCounter}`;
}

export function urlAdvice(url) {
  return URL_ADVICE.find(([piece]) => url.includes(piece))?.[1] ?? null;
}

export function buildCalendarRow(entry) {
  const enabled = element('input', {
    type: 'checkbox',
    className: 'cal-enabled',
    title: 'Attivo',
    checked: Boolean(entry.enabled),
  });
  const name = element('input', {
    type: 'text',
    className: 'cal-name',
    placeholder: 'Nome (es. Lavoro)',
    value: asText(entry.name),
  });
  const charButtons = characterIds.map((id) => {
    const button = element('button', {
      type: 'button',
      className: id === entry.character ? 'char-mini selected' : 'char-mini',
      title: characters[id].label,
      textContent: characters[id].emoji,
    });
    button.dataset.char = id;
    return button;
  });
  const remove = element('button', {
    type: 'button',
    className: 'icon-button cal-remove',
    title: 'Rimuovi calendario',
    textContent: '🗑️',
  });
  const url = element('input', {
    type: 'url',
    className: 'cal-url',
    placeholder: URL_PLACEHOLDER,
    value: asText(entry.icalUrl),
  });
  url.setAttribute('spellcheck', 'false');
  const verify = element('button', {
    type: 'button',
    className: 'secondary small cal-verify',
    textContent: 'Verifica',
  });
  const test = element('button', {
    type: 'button',
    className: 'secondary small cal-test',
    textContent: testButtonText(entry.character),
  });
  const result = element('span', { className: 'hint cal-result' });

  enabled.addEventListener('change', () => {
    entry.enabled = enabled.checked;
  });
  name.addEventListener('input', () => {
    entry.name = name.value;
  });
  url.addEventListener('input', () => {
    entry.icalUrl = url.value.trim();
  });
  for (const button of charButtons) {
    button.addEventListener('click', () => {
      const id = button.dataset.char;
      entry.character = id;
      for (const other of charButtons) other.classList.toggle('selected', other === button);
      test.textContent = testButtonText(id);
      result.textContent = characters[id].hint;
    });
  }
  remove.addEventListener('click', () => {
    workingCalendars = workingCalendars.filter((other) => other.id !== entry.id);
    renderCalendarList();
  });
  verify.addEventListener('click', () => verifyCalendar(entry, verify, result));
  test.addEventListener('click', () => sendDemoFlight({ character: entry.character }));

  return element('div', { className: 'calendar-row' }, [
    element('div', { className: 'calendar-row-top' }, [
      enabled,
      name,
      element('div', { className: 'char-picker' }, charButtons),
      remove,
    ]),
    url,
    element('div', { className: 'inline-row' }, [verify, test, result]),
  ]);
}

export function renderCalendarList() {
  const list = byId('calendar-list');
  list.replaceChildren();
  byId('no-calendars').style.display = workingCalendars.length === 0 ? '' : 'none';
  list.append(...workingCalendars.map(buildCalendarRow));
}

export function addCalendar() {
  workingCalendars.push({
    id: newCalendarId(),
    name: '',
    icalUrl: '',
    character: characterIds[workingCalendars.length % characterIds.length],
    enabled: true,
  });
  renderCalendarList();
}

// A feed may start with white space, blank lines or a byte-order mark.
const looksLikeICalendar = (text) =>
  typeof text === 'string' && text.replace(/^[\s\uFEFF]+/, '').startsWith('BEGIN:VCALENDAR');

function describeEvents(events) {
  const first = events[0];
  const when = new Intl.DateTimeFormat('it-IT', {
    weekday: 'short',
    hour: '2-digit',
    minute: '2-digit',
  }).format(new Date(first.start));
  const link = first.link ? ' (link call ✓)' : '';
  return `✓ ${events.length} eventi in 7 giorni. Primo: «${asText(first.title)}» ${when}${link}`;
}

export async function verifyCalendar(entry, button, resultLine) {
  const url = asText(entry.icalUrl).trim();
  if (!url) {
    resultLine.textContent = "Inserisci prima l'URL iCal.";
    return;
  }
  const advice = urlAdvice(url);
  if (advice) {
    resultLine.textContent = advice;
    return;
  }
  button.disabled = true;
  resultLine.textContent = 'Verifica in corso…';
  try {
    const text = await invoke('fetch_ical', { url });
    if (!looksLikeICalendar(text)) {
      resultLine.textContent = NOT_A_FEED;
      return;
    }
    const now = Date.now();
    const events = await parseEvents(text, now, now + VERIFY_WINDOW_MS);
    const found =
      events.length === 0 ? 'Feed valido, ma nessun evento nei prossimi 7 giorni.' : describeEvents(events);
    const lost = events.lost.count > 0 ? ` — ${events.lost.count} eventi illeggibili ignorati` : '';
    resultLine.textContent = found + lost;
  } catch (error) {
    resultLine.textContent = `Errore: ${errorText(error)}`;
  } finally {
    button.disabled = false;
  }
}

export function selectedReminders() {
  return REMINDER_OFFSETS.filter((minutes) => byId(`reminder-${minutes}`).checked);
}

export function collectSettings() {
  const reminders = selectedReminders();
  return {
    calendars: workingCalendars.map((entry) => ({
      ...entry,
      name: asText(entry.name).trim() || 'Calendario',
      icalUrl: asText(entry.icalUrl).trim(),
    })),
    reminders: reminders.length > 0 ? reminders : [...defaultSettings.reminders],
    soundEnabled: byId('sound').checked,
    escalationEnabled: byId('escalation').checked,
    speedFactor: Number(byId('speed').value) || 1,
  };
}

function showSavedNotice() {
  const line = byId('save-result');
  line.textContent = 'Salvato ✓ — promemoria operativi';
  clearTimeout(savedNoticeTimer);
  savedNoticeTimer = setTimeout(() => {
    line.textContent = '';
  }, SAVED_NOTICE_MS);
}

export async function saveForm() {
  const saveButton = byId('save');
  saveButton.disabled = true;
  try {
    await saveSettings(collectSettings());
    try {
      await invoke(byId('autostart').checked ? 'autostart.enable' : 'autostart.disable');
    } catch (error) {
      console.error('Configurazione autostart fallita', error);
    }
    await emit('settings-changed');
    showSavedNotice();
  } catch (error) {
    console.error('Salvataggio impostazioni fallito', error);
  } finally {
    saveButton.disabled = false;
  }
}

function fillForm(record) {
  workingCalendars = record.calendars.map((entry) => ({ ...entry }));
  renderCalendarList();
  for (const minutes of REMINDER_OFFSETS) {
    byId(`reminder-${minutes}`).checked = record.reminders.includes(minutes);
  }
  byId('sound').checked = Boolean(record.soundEnabled);
  byId('escalation').checked = Boolean(record.escalationEnabled);
  const speed = byId('speed');
  const speedValue = String(record.speedFactor);
  speed.value = [...speed.options].some((option) => option.value === speedValue) ? speedValue : '1';
}

async function bringWindowToFront() {
  try {
    await invoke('window.show');
    await invoke('window.set_focus');
  } catch (error) {
    console.error('Apertura finestra impostazioni fallita', error);
  }
}

// Salva stays disabled until the stored settings have been read: saving the
// markup's empty list would replace the user's calendars.
export async function loadForm() {
  const saveButton = byId('save');
  saveButton.disabled = true;
  let record;
  try {
    record = await loadSettings();
  } catch (error) {
    console.error('Lettura impostazioni fallita', error);
    byId('save-result').textContent =
      `⚠️ Impossibile leggere le impostazioni salvate: ${errorText(error)} — Salva è disattivato per non sovrascriverle.`;
    await bringWindowToFront();
    return;
  }
  fillForm(record);
  try {
    byId('autostart').checked = (await invoke('autostart.is_enabled')) === true;
  } catch {
    byId('autostart').checked = false;
  }
  saveButton.disabled = false;
  if (record.calendars.length === 0) await bringWindowToFront();
}

// The page's style runs its animations only while the window can be seen.
function followVisibility() {
  const update = () =>
    document.documentElement.classList.toggle('page-visible', document.visibilityState === 'visible');
  document.addEventListener('visibilitychange', update);
  update();
}

function wireForm() {
  byId('add-calendar').addEventListener('click', addCalendar);
  byId('save').addEventListener('click', saveForm);
  byId('test-flight').addEventListener('click', () => sendDemoFlight());
}

async function startSettingsPage() {
  followVisibility();
  wireForm();
  await loadForm();
}

// Settles once the stored settings are in the form (or their failure is shown).
export const pageReady = startSettingsPage();
