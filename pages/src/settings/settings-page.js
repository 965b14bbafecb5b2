// The settings window page: edits the calendars and preferences in memory
// and writes them only when the user presses Salva.
import { invoke, emit } from '../bridge.js';
import { browserClock } from '../clock.js';
import { defaultSettings, loadSettings, saveSettings, characterIds } from '../settings-io.js';
import { buildCalendarRow, showStaleWarning } from './calendar-row.js';
import { startDayAgendaPanel } from './day-agenda-panel.js';
import { requestDemoFlight } from './demo-request.js';
import { createSilencedPanel } from './silenced-panel.js';
import { urlAdvice, verifyCalendar } from './feed-check.js';
import { asText, errorText } from './text.js';

const REMINDER_OFFSETS = [30, 10, 5, 1];
const SAVED_NOTICE_MS = 3000;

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
  // The switches a record stored before they existed lacks, by the id of
  // their box: such a record is saved without them until the box is ticked.
  const laterSwitches = { allScreens: 'all-screens', onlyWithLink: 'only-with-link' };
  // Those the loaded (or last saved) record holds.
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

  // The calendars that cannot be read, as the overlay last told them.
  let staleWarnings = [];
  function showStaleWarnings() {
    for (const row of byId('calendar-list').querySelectorAll('.calendar-row')) {
      showStaleWarning(row, staleWarnings.find((w) => w.id === row.dataset.calendarId) ?? null);
    }
  }

  function renderCalendarList() {
    const list = byId('calendar-list');
    list.replaceChildren();
    byId('no-calendars').style.display = workingCalendars.length === 0 ? '' : 'none';
    list.append(...workingCalendars.map(calendarRow));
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

  function collectSettings() {
    const reminders = selectedReminders();
    return {
      calendars: workingCalendars.map((entry) => ({
        ...entry,
        name: asText(entry.name).trim() || 'Calendario',
        icalUrl: asText(entry.icalUrl).trim(),
        // Entries stored before the field existed keep going without it.
        ...(entry.ownerEmail !== undefined && { ownerEmail: asText(entry.ownerEmail).trim() }),
      })),
      reminders: reminders.length > 0 ? reminders : [...defaultSettings.reminders],
      soundEnabled: byId('sound').checked,
      escalationEnabled: byId('escalation').checked,
      speedFactor: Number(byId('speed').value) || 1,
      ...laterSwitchValues(),
      ...(silenced.stored !== undefined && { silencedSeries: silenced.stored }),
    };
  }

  function laterSwitchValues() {
    const values = {};
    for (const [field, id] of Object.entries(laterSwitches)) {
      if (storedSwitches.has(field) || byId(id).checked) values[field] = byId(id).checked;
    }
    return values;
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
      storedSwitches = new Set(Object.keys(laterSwitches).filter((field) => record[field] !== undefined));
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
    storedSwitches = new Set(Object.keys(laterSwitches).filter((field) => record[field] !== undefined));
    for (const [field, id] of Object.entries(laterSwitches)) byId(id).checked = record[field] === true;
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
