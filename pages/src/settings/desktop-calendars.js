// "Calendari del desktop": the calendars of the desktop's calendar service
// (Online Accounts, Evolution), as the host lists them, each with a box to
// remind it (off until ticked), its character and Verifica. The list follows
// the desktop live; a chosen calendar gone from it stays, marked "non
// disponibile", and is not reminded until it comes back.
import { invoke, listen } from '../bridge.js';
import { browserClock } from '../clock.js';
import { element } from '../dom.js';
import { isDesktopEntry } from '../calendar-kinds.js';
import { characterIds, parseEvents } from '../settings-io.js';
import { buildCharPicker } from './char-picker.js';
import { VERIFY_WINDOW_MS, describeWeek } from './feed-check.js';
import { asText, errorText } from './text.js';

const STATUS_LINES = {
  starting: 'Ricerca dei calendari del desktop…',
  absent:
    '⚠️ Il servizio calendari del desktop (Evolution Data Server) non è disponibile: qui compaiono i calendari di Account online ed Evolution dove c’è.',
  empty: 'Nessun calendario nel desktop: aggiungi un account in Impostazioni → Account online, o in Evolution.',
};

// Verifica of a desktop calendar: what the next seven days hold, in the
// words of an address's Verifica.
export async function verifyDesktopCalendar(entry, button, resultLine, clock = browserClock) {
  button.disabled = true;
  resultLine.textContent = 'Verifica in corso…';
  try {
    const now = clock.now();
    const to = now + VERIFY_WINDOW_MS;
    const read = await invoke('read_desktop_calendar', { uid: entry.desktopSource, from: now, to });
    if (!read.available) {
      resultLine.textContent = '⚠️ Calendario non disponibile nel desktop.';
      return;
    }
    const events = await parseEvents(read.text, now, to, { ownerEmail: read.ownerEmail });
    resultLine.textContent = describeWeek(events, 'Calendario valido, ma nessun evento nei prossimi 7 giorni.');
  } catch (error) {
    resultLine.textContent = `Errore: ${errorText(error)}`;
  } finally {
    button.disabled = false;
  }
}

// `calendars()` gives the page's working list of entries, which the section
// changes in place (a calendar ticked for the first time gets its entry),
// telling `onChange()`; `newId()` makes an entry's id; `onRender()` is told
// after each drawing of the list; `verify` is Verifica.
export function createDesktopSection({
  calendars,
  newId,
  onChange = () => {},
  onRender = () => {},
  verify = verifyDesktopCalendar,
}) {
  let list = { status: 'starting', calendars: [] };
  let told = 0; // lists the host sent as events

  const entryOf = (uid) => calendars().find((entry) => isDesktopEntry(entry) && entry.desktopSource === uid);

  // The entry of a calendar that has none yet: off, the characters in turn
  // down the list.
  function draftEntry(source, position) {
    return {
      id: newId(),
      name: source.name,
      desktopSource: source.uid,
      character: characterIds[position % characterIds.length],
      enabled: false,
    };
  }

  function buildRow(source, stored, available, position) {
    const entry = stored ?? draftEntry(source, position);
    // An entry joins the list on its first change.
    const keep = () => {
      if (!calendars().includes(entry)) calendars().push(entry);
      onChange();
    };
    if (stored && available) stored.name = source.name;
    const enabled = element('input', {
      type: 'checkbox',
      className: 'cal-enabled',
      title: 'Ricorda questo calendario',
      checked: Boolean(entry.enabled),
    });
    enabled.addEventListener('change', () => {
      entry.enabled = enabled.checked;
      keep();
    });
    const swatch = element('span', { className: 'desktop-color' });
    if (source.color) swatch.style.background = source.color;
    // "Lavoro — mario@example.com", the account on a line of its own when it wraps.
    const name = element('span', { className: 'desktop-name' }, [
      element('span', { className: 'desktop-title', textContent: asText(source.name) }),
      ...(source.account ? [element('span', { className: 'desktop-account', textContent: ` — ${asText(source.account)}` })] : []),
    ]);
    const picker = buildCharPicker(entry.character, (id) => {
      entry.character = id;
      keep();
    });
    const result = element('span', { className: 'hint cal-result' });
    const verifyButton = element('button', { type: 'button', className: 'secondary small cal-verify', textContent: 'Verifica' });
    verifyButton.addEventListener('click', () => verify(entry, verifyButton, result));
    if (!available) {
      name.append(element('span', { className: 'desktop-missing', textContent: ' — non disponibile' }));
      verifyButton.disabled = true;
    }
    // The name takes the whole first line: it is not typed in, and may be long.
    const row = element('div', { className: available ? 'calendar-row desktop-row' : 'calendar-row desktop-row unavailable' }, [
      element('div', { className: 'calendar-row-top' }, [enabled, swatch, name]),
      element('div', { className: 'inline-row' }, [picker, verifyButton, result]),
      // Filled while the calendar cannot be read, as for an address.
      element('p', { className: 'cal-stale', hidden: true }),
    ]);
    row.dataset.uid = source.uid;
    row.dataset.calendarId = asText(entry.id);
    return row;
  }

  // The desktop's calendars, then the chosen ones it no longer lists.
  function render() {
    const rows = list.calendars.map((source, position) => buildRow(source, entryOf(source.uid), true, position));
    if (list.status !== 'starting') {
      const listed = new Set(list.calendars.map((source) => source.uid));
      for (const entry of calendars()) {
        if (!isDesktopEntry(entry) || !entry.enabled || listed.has(entry.desktopSource)) continue;
        rows.push(buildRow({ uid: entry.desktopSource, name: entry.name, account: '', color: '' }, entry, false, rows.length));
      }
    }
    document.getElementById('desktop-calendar-list').replaceChildren(...rows);
    const status = document.getElementById('desktop-status');
    const line =
      list.status === 'ready' ? (list.calendars.length === 0 ? STATUS_LINES.empty : '') : STATUS_LINES[list.status];
    status.textContent = line ?? '';
    status.hidden = !status.textContent;
    onRender();
  }

  function show(given) {
    if (given && Array.isArray(given.calendars)) list = given;
    render();
  }

  // The desktop's service is started on demand: asked for its list each
  // time the window is seen (a service found missing is looked for again),
  // not while the page waits hidden. Its changes come as events meanwhile.
  async function ask() {
    if (document.visibilityState !== 'visible') return;
    const toldBefore = told;
    try {
      const answer = await invoke('list_desktop_calendars');
      // A list sent meanwhile is newer than the answer (the service may have
      // been found missing between the two).
      if (told === toldBefore) show(answer);
    } catch (error) {
      console.error('Calendari del desktop non disponibili', error);
    }
  }

  async function start() {
    await listen('desktop-calendars-changed', ({ payload }) => {
      told += 1;
      show(payload);
    });
    document.addEventListener('visibilitychange', () => {
      ask();
    });
    render();
    await ask();
  }

  return { start, render, get list() {
    return list;
  } };
}
