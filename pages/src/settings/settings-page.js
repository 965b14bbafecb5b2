// The settings window page: edits the calendars and preferences in memory
// and writes them only when the user presses Salva.
import { invoke, emit } from '../bridge.js';
import { browserClock } from '../clock.js';
import { isDesktopEntry } from '../calendar-kinds.js';
import { defaultSettings, loadSettings, saveSettings, characterIds } from '../settings-io.js';
import { buildCalendarRow, showStaleWarning } from './calendar-row.js';
import { startDayAgendaPanel } from './day-agenda-panel.js';
import { createDesktopSection, verifyDesktopCalendar } from './desktop-calendars.js';
import { requestDemoFlight } from './demo-request.js';
import { createSilencedPanel } from './silenced-panel.js';
import { urlAdvice, verifyCalendar } from './feed-check.js';
import { asText, errorText } from './text.js';

const REMINDER_OFFSETS = [30, 10, 5, 1];
const SAVED_NOTICE_MS = 3000;
// The switches a record may lack, by record key and check box: absent, as in
// a record stored before they existed, they stay absent, and only `true`
// turns one on.
const OPTIONAL_SWITCHES = [
  ['allScreens', 'all-screens'],
  ['onlyWithLink', 'only-with-link'],
  ['dndFinalOnly', 'dnd-final-only'],
];

const byId = (id) => document.getElementById(id);

// The page's style runs its animations only while the window can be seen.
function followVisibility() {
  const update = () =>
    document.documentElement.classList.toggle('page-visible', document.visibilityState === 'visible');
  document.addEventListener('visibilitychange', update);
  update();
}

// The page over the document's form, with its clock (the browser's unless
// given); `start` wires the form and loads the stored settings.
export function createSettingsPage({ clock = browserClock } = {}) {
  // The calendars being edited: copies of the stored entries, changed in
  // place by the rows and written only by Salva.
  let workingCalendars = [];
  // Calendars added since the page was loaded; never restarts.
  let idCounter = 0;
  let savedNoticeTimer = null;
  // The optional switches the loaded (or last saved) record holds: a record
  // stored before a setting existed is saved without it until its box is
  // ticked.
  let storedSwitches = new Set();
  const silenced = createSilencedPanel(
    (id) => asText(workingCalendars.find((entry) => entry.id === id)?.name).trim(),
  );

  function newCalendarId() {
    idCounter += 1;
    return `cal-${clock.now()}-${idCounter}`;
  }

  const verify = (entry, button, resultLine) => verifyCalendar(entry, button, resultLine, clock);

  // Remove and Verifica work on the page's list and clock; the test button
  // keeps the row's own action (a demo of the row's character).
  const rowActions = {
    onRemove: (entry) => {
      workingCalendars = workingCalendars.filter((other) => other.id !== entry.id);
      renderCalendarList();
    },
    onVerify: verify,
  };
  const calendarRow = (entry) => buildCalendarRow(entry, rowActions);
  // The desktop's calendars have their own section; their entries are in
  // the same working list.
  const desktopSection = createDesktopSection({
    calendars: () => workingCalendars,
    newId: newCalendarId,
    onChange: () => showNoCalendarsHint(),
    onRender: () => showStaleWarnings(),
    verify: (entry, button, resultLine) => verifyDesktopCalendar(entry, button, resultLine, clock),
  });

  // "Nessun calendario configurato" while no address is listed and no
  // desktop calendar is ticked.
  function showNoCalendarsHint() {
    const none = !workingCalendars.some((entry) => !isDesktopEntry(entry) || entry.enabled);
    byId('no-calendars').style.display = none ? '' : 'none';
  }

  // The calendars that cannot be read, as the overlay last told them, the
  // desktop's among them.
  let staleWarnings = [];
  function showStaleWarnings() {
    for (const row of document.querySelectorAll('#calendar-list .calendar-row, #desktop-calendar-list .calendar-row')) {
      showStaleWarning(row, staleWarnings.find((w) => w.id === row.dataset.calendarId) ?? null);
    }
  }

  function renderCalendarList() {
    const list = byId('calendar-list');
    list.replaceChildren();
    showNoCalendarsHint();
    list.append(...workingCalendars.filter((entry) => !isDesktopEntry(entry)).map(calendarRow));
    showStaleWarnings();
  }

  function addCalendar() {
    workingCalendars.push({
      id: newCalendarId(),
      name: '',
      icalUrl: '',
      character: characterIds[workingCalendars.length % characterIds.length],
      enabled: true,
      ownerEmail: '',
    });
    renderCalendarList();
  }

  function selectedReminders() {
    return REMINDER_OFFSETS.filter((minutes) => byId(`reminder-${minutes}`).checked);
  }

  function optionalSwitches() {
    const record = {};
    for (const [key, boxId] of OPTIONAL_SWITCHES) {
      const checked = byId(boxId).checked;
      if (storedSwitches.has(key) || checked) record[key] = checked;
    }
    return record;
  }

  const switchesStoredIn = (record) => new Set(OPTIONAL_SWITCHES.map(([key]) => key).filter((key) => record[key] !== undefined));

  // A desktop calendar's entry is kept as its section made it: it has no
  // address to tidy, and must never get one.
  function collectEntry(entry) {
    if (isDesktopEntry(entry)) return { ...entry };
    return {
      ...entry,
      name: asText(entry.name).trim() || 'Calendario',
      icalUrl: asText(entry.icalUrl).trim(),
      // Entries stored before the field existed keep going without it.
      ...(entry.ownerEmail !== undefined && { ownerEmail: asText(entry.ownerEmail).trim() }),
    };
  }

  function collectSettings() {
    const reminders = selectedReminders();
    return {
      calendars: workingCalendars.map(collectEntry),
      reminders: reminders.length > 0 ? reminders : [...defaultSettings.reminders],
      soundEnabled: byId('sound').checked,
      escalationEnabled: byId('escalation').checked,
      speedFactor: Number(byId('speed').value) || 1,
      ...optionalSwitches(),
      ...(silenced.stored !== undefined && { silencedSeries: silenced.stored }),
    };
  }

  function showSavedNotice() {
    const line = byId('save-result');
    line.textContent = 'Salvato ✓ — promemoria operativi';
    clock.clearTimeout(savedNoticeTimer);
    savedNoticeTimer = clock.setTimeout(() => {
      line.textContent = '';
    }, SAVED_NOTICE_MS);
  }

  async function saveForm() {
    const saveButton = byId('save');
    saveButton.disabled = true;
    try {
      const record = collectSettings();
      await saveSettings(record);
      storedSwitches = switchesStoredIn(record);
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
    desktopSection.render();
    for (const minutes of REMINDER_OFFSETS) {
      byId(`reminder-${minutes}`).checked = record.reminders.includes(minutes);
    }
    byId('sound').checked = Boolean(record.soundEnabled);
    byId('escalation').checked = Boolean(record.escalationEnabled);
    storedSwitches = switchesStoredIn(record);
    for (const [key, boxId] of OPTIONAL_SWITCHES) byId(boxId).checked = record[key] === true;
    silenced.show(record);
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
  async function loadForm() {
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

  // Settles once the stored settings are in the form (or their failure is shown).
  async function start() {
    followVisibility();
    byId('add-calendar').addEventListener('click', addCalendar);
    byId('save').addEventListener('click', saveForm);
    byId('test-flight').addEventListener('click', () => requestDemoFlight());
    silenced.follow().catch((error) => console.error('Riunioni silenziate non disponibili', error));
    startDayAgendaPanel({
      onStale: (warnings) => {
        staleWarnings = warnings;
        showStaleWarnings();
      },
    }).catch((error) => console.error('Agenda del giorno non disponibile', error));
    desktopSection.start().catch((error) => console.error('Calendari del desktop non disponibili', error));
    await loadForm();
  }

  return {
    start,
    newCalendarId,
    urlAdvice,
    renderCalendarList,
    buildCalendarRow: calendarRow,
    verifyCalendar: verify,
    selectedReminders,
    collectSettings,
    loadForm,
    saveForm,
  };
}
