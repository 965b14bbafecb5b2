// The day at a glance in the settings window, for desktops that show no
// tray: the same next meetings and pause as the tray menu, from the same
// source (the overlay page, through the host).
import { emitTo, invoke, listen } from '../bridge.js';
import { element } from '../dom.js';
import { silenceSeries } from '../silenced-series.js';

const byId = (id) => document.getElementById(id);

// "Non ricordare più «title»" silences the meeting's series at once.
function silenceButton(series) {
  const button = element('button', {
    type: 'button',
    className: 'secondary small silence',
    textContent: `Non ricordare più «${series.title}»`,
    title: `Non ricordare più «${series.title}»`,
  });
  button.addEventListener('click', () => {
    button.disabled = true;
    silenceSeries(series).catch((error) => {
      button.disabled = false;
      console.error('Silenziamento serie fallito', error);
    });
  });
  return button;
}

function meetingLine({ time, title, link, series }) {
  const text = element('span', { className: 'meeting-text', textContent: `${time} «${title}»`, title });
  const buttons = [];
  if (link) {
    const join = element('button', { type: 'button', className: 'secondary small join', textContent: 'Entra' });
    join.addEventListener('click', () => {
      invoke('opener.open_url', { url: link }).catch((error) => console.error('Apertura link fallita', error));
    });
    buttons.push(join);
  }
  if (series) buttons.push(silenceButton(series));
  return element('li', link ? {} : { className: 'hint' }, [text, ...buttons]);
}

function staleLine({ line, reason }) {
  return element('li', { className: 'cal-stale', textContent: line, title: reason });
}

// Shows `day` ({ meetings, pausedUntil, stale }, as the overlay page tells
// it, and trayShown from the host): only where no tray shows the same.
function render(day) {
  byId('day-agenda').hidden = day?.trayShown !== false;
  byId('day-stale').replaceChildren(...(day?.stale ?? []).map(staleLine));
  const meetings = day?.meetings ?? [];
  byId('day-meetings').replaceChildren(
    ...(meetings.length > 0
      ? meetings.map(meetingLine)
      : [element('li', { className: 'hint', textContent: 'Nessuna riunione per oggi' })]),
  );
  const toggle = byId('pause-toggle');
  const paused = Boolean(day?.pausedUntil);
  toggle.textContent = paused
    ? `Riprendi i promemoria (in pausa fino alle ${day.pausedUntil})`
    : 'Pausa promemoria per 1 ora';
  toggle.dataset.paused = String(paused);
}

// Follows the host's agenda from now on; settles once the first is shown.
// `onStale` gets the calendars that cannot be read at each agenda.
export async function startDayAgendaPanel({ onStale = () => {} } = {}) {
  byId('pause-toggle').addEventListener('click', (event) => {
    const paused = event.currentTarget.dataset.paused === 'true';
    emitTo('overlay', paused ? 'resume-reminders' : 'pause-reminders').catch((error) =>
      console.error('Pausa promemoria non inviata', error),
    );
  });
  const show = (day) => {
    render(day);
    onStale(day?.stale ?? []);
  };
  await listen('day-agenda-changed', ({ payload }) => show(payload));
  show(await invoke('get_day_agenda'));
}
