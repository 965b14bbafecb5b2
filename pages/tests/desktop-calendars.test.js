// The desktop's calendars (Evolution Data Server) on both pages: the
// settings section that lists them and stores the ticked ones as entries
// naming the source's uid, and the overlay that reads them through the host
// and follows their changes.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { installFakeHost } from './fake-host.js';
import { fakeTime } from './fake-time.js';
import { isDesktopEntry, remindedCalendars } from '../src/calendar-kinds.js';
import { clockTime } from '../src/overlay/day-agenda.js';
import { createOverlay } from '../src/overlay/flights.js';
import { createSettingsPage } from '../src/settings/settings-page.js';
import { isDesktopEntry as exported, loadSettings, normalizeSettings, saveSettings } from '../src/settings-io.js';

const pageBody = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../index.html'), 'utf8').match(
  /<body>([\s\S]*)<\/body>/,
)[1];

const NOW = Date.UTC(2030, 0, 6, 9, 0);
const MIN = 60000;
const FEED = 'https://calendar.google.com/calendar/ical/a/private-b/basic.ics';
const LINK = 'https://meet.google.com/abc-defg-hij';
const WORK = { uid: 'work-uid', name: 'Lavoro', account: 'mario@example.com', color: '#62a0ea' };
const HOME = { uid: 'home-uid', name: 'Casa', account: 'On This Computer', color: '' };
const ready = (...calendars) => ({ status: 'ready', calendars });
const feedEntry = { id: 'cal-1', name: 'Feed', icalUrl: FEED, character: 'cat', enabled: true };
const desktopEntry = (uid, more = {}) => ({
  id: `desk-${uid}`,
  name: 'Lavoro',
  desktopSource: uid,
  character: 'train',
  enabled: true,
  ...more,
});
const record = (calendars) => ({ calendars, reminders: [10, 5, 1], soundEnabled: false, escalationEnabled: true, speedFactor: 1 });
const meeting = (id, start, more = {}) => ({ id, title: `Riunione ${id}`, start, link: LINK, ...more });

afterEach(() => {
  vi.restoreAllMocks();
  delete document.visibilityState;
});

// parse_events of the fake host reads a text that is its meetings as JSON.
function readJsonMeetings(host) {
  host.handle('parse_events', ({ text, from, to }) => ({
    events: JSON.parse(text)
      .filter((e) => e.start >= from && e.start <= to)
      .sort((a, b) => a.start - b.start),
    lost: { count: 0 },
    leftOut: { cancelled: 1, declined: 0, overLimit: 0 },
  }));
}

describe('which entries are which', () => {
  test.each([
    [{ id: 'a', icalUrl: FEED, enabled: true }, false, true],
    [{ id: 'b', desktopSource: 'u', enabled: true }, true, true],
    [{ id: 'c', desktopSource: 'u', enabled: false }, true, false],
    // A desktop entry stays one whatever else it holds: never read as a feed.
    [{ id: 'd', desktopSource: 'u', icalUrl: FEED, enabled: true }, true, true],
    [{ id: 'e', desktopSource: '', icalUrl: FEED, enabled: true }, true, false],
    [{ id: 'f', desktopSource: null, icalUrl: FEED, enabled: true }, true, false],
    [{ id: 'g', icalUrl: '', enabled: true }, false, false],
  ])('%o: desktop %s, reminded %s', (entry, desktop, reminded) => {
    expect(isDesktopEntry(entry)).toBe(desktop);
    expect(remindedCalendars([entry])).toEqual(reminded ? [entry] : []);
  });
});

test('the settings functions carry desktop entries as they are, beside the feeds of an older file', async () => {
  expect(exported).toBe(isDesktopEntry);
  const older = record([feedEntry]);
  const host = installFakeHost({ store: { settings: older } });
  expect(await loadSettings()).toEqual(older);
  const both = record([feedEntry, desktopEntry('work-uid', { enabled: false })]);
  expect(normalizeSettings(both)).toEqual(both);
  await saveSettings(both);
  expect(host.stored('settings')).toEqual(both);
  expect(await loadSettings()).toEqual(both);
});

describe('the settings section', () => {
  async function openPage({ calendars = [], list = ready(WORK, HOME), visible = true } = {}) {
    document.body.innerHTML = pageBody;
    Object.defineProperty(document, 'visibilityState', { value: visible ? 'visible' : 'hidden', configurable: true });
    const host = installFakeHost({ store: { settings: record(calendars) }, label: 'main' });
    host.handle('list_desktop_calendars', () => list);
    readJsonMeetings(host);
    const time = fakeTime(NOW);
    const page = createSettingsPage({ clock: time.clock });
    await page.start();
    return { host, page, time };
  }
  const rows = () => [...document.querySelectorAll('#desktop-calendar-list .desktop-row')];
  const shown = () =>
    rows().map((row) => [
      row.querySelector('.desktop-title').textContent + (row.querySelector('.desktop-account')?.textContent ?? ''),
      row.querySelector('.cal-enabled').checked,
      row.querySelector('.desktop-missing')?.textContent ?? '',
    ]);
  const status = () => document.getElementById('desktop-status');

  test.each([
    [{ status: 'starting', calendars: [] }, 'Ricerca dei calendari del desktop…'],
    [
      { status: 'absent', reason: 'not provided by any .service files', calendars: [] },
      '⚠️ Il servizio calendari del desktop (Evolution Data Server) non è disponibile: qui compaiono i calendari di Account online ed Evolution dove c’è.',
    ],
    [ready(), 'Nessun calendario nel desktop: aggiungi un account in Impostazioni → Account online, o in Evolution.'],
    [ready(WORK), ''],
  ])('the service %o: the section says %j', async (list, line) => {
    await openPage({ list });
    expect(status().textContent).toBe(line);
    expect(status().hidden).toBe(line === '');
  });

  test('lists every calendar by name and account with its colour, all off until ticked', async () => {
    await openPage();
    expect(shown()).toEqual([
      ['Lavoro — mario@example.com', false, ''],
      ['Casa — On This Computer', false, ''],
    ]);
    expect(rows()[0].querySelector('.desktop-color').style.background).toBe('#62a0ea');
    expect(rows()[0].querySelectorAll('.char-mini')).toHaveLength(5);
  });

  test('asks for the list only once the window is seen: the service starts on demand', async () => {
    const { host } = await openPage({ visible: false });
    expect(host.callsOf('list_desktop_calendars')).toHaveLength(0);
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.waitFor(() => expect(shown()).toHaveLength(2));
  });

  test('a ticked calendar is saved as an entry naming its uid, beside the feeds, which keep their kind', async () => {
    const { host, page } = await openPage({ calendars: [feedEntry] });
    const [work, home] = rows();
    home.querySelector('.char-mini[data-char="snail"]').click(); // a character alone keeps it off
    work.querySelector('.cal-enabled').checked = true;
    work.querySelector('.cal-enabled').dispatchEvent(new Event('change'));
    await page.saveForm();
    // In the order they were first changed.
    const [feed, picked, ticked] = host.stored('settings').calendars;
    expect(feed).toEqual(feedEntry);
    expect(ticked).toEqual({ id: ticked.id, name: 'Lavoro', desktopSource: 'work-uid', character: 'ufo', enabled: true });
    expect(picked).toMatchObject({ desktopSource: 'home-uid', character: 'snail', enabled: false });
    expect(Object.hasOwn(ticked, 'icalUrl')).toBe(false);
    // The iCalendar list holds only the feed.
    expect(document.querySelectorAll('#calendar-list .calendar-row')).toHaveLength(1);
  });

  test('follows the desktop live; a chosen calendar gone stays marked and comes back', async () => {
    const { host } = await openPage({ calendars: [desktopEntry('work-uid')] });
    expect(shown()).toEqual([
      ['Lavoro — mario@example.com', true, ''],
      ['Casa — On This Computer', false, ''],
    ]);
    host.dispatch('desktop-calendars-changed', ready(HOME));
    expect(shown()).toEqual([
      ['Casa — On This Computer', false, ''],
      ['Lavoro', true, ' — non disponibile'],
    ]);
    expect(rows()[1].querySelector('.cal-verify').disabled).toBe(true);
    const added = { uid: 'new-uid', name: 'Nuovo', account: 'anna@example.com', color: '#ff0000' };
    host.dispatch('desktop-calendars-changed', ready(WORK, HOME, added));
    expect(shown()).toEqual([
      ['Lavoro — mario@example.com', true, ''],
      ['Casa — On This Computer', false, ''],
      ['Nuovo — anna@example.com', false, ''],
    ]);
  });

  test("a chosen calendar that cannot be read shows the overlay's warning line, also after the list changes", async () => {
    const { host } = await openPage({ calendars: [desktopEntry('work-uid')] });
    const warning = { id: 'desk-work-uid', line: '⚠️ «Lavoro» non aggiornato dalle 09:00', reason: 'il servizio non risponde' };
    host.dispatch('day-agenda-changed', { meetings: [], pausedUntil: null, trayShown: true, stale: [warning] });
    const staleOf = () => rows().map((row) => (row.querySelector('.cal-stale').hidden ? '' : row.querySelector('.cal-stale').textContent));
    expect(staleOf()).toEqual(['⚠️ «Lavoro» non aggiornato dalle 09:00 — il servizio non risponde', '']);
    host.dispatch('desktop-calendars-changed', ready(HOME, WORK));
    expect(staleOf()).toEqual(['', '⚠️ «Lavoro» non aggiornato dalle 09:00 — il servizio non risponde']);
  });

  test('a list the host sends while the page asks for one is newer than the answer', async () => {
    document.body.innerHTML = pageBody;
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    const host = installFakeHost({ store: { settings: record([]) }, label: 'main' });
    host.handle('list_desktop_calendars', () => {
      host.dispatch('desktop-calendars-changed', { status: 'absent', reason: 'x', calendars: [] });
      return { status: 'starting', calendars: [] };
    });
    await createSettingsPage({ clock: fakeTime(NOW).clock }).start();
    expect(status().textContent).toMatch(/^⚠️ Il servizio calendari del desktop/);
  });

  test('without the service a chosen calendar shows as not available', async () => {
    await openPage({ calendars: [desktopEntry('work-uid')], list: { status: 'absent', reason: 'x', calendars: [] } });
    expect(shown()).toEqual([['Lavoro', true, ' — non disponibile']]);
  });

  test.each([
    [
      () => ({ available: true, text: JSON.stringify([meeting('a', NOW + 3600000), meeting('b', NOW + 7200000)]), ownerEmail: 'mario@example.com' }),
      /^✓ 2 eventi in 7 giorni\. Primo: «Riunione a» .* \(link call ✓\) — 1 annullati o rifiutati esclusi$/,
    ],
    [() => ({ available: true, text: '[]', ownerEmail: '' }), /^Calendario valido, ma nessun evento nei prossimi 7 giorni\. — 1 annullati o rifiutati esclusi$/],
    [() => ({ available: false }), /^⚠️ Calendario non disponibile nel desktop\.$/],
    [
      () => {
        throw 'il servizio calendari del desktop non risponde';
      },
      /^Errore: il servizio calendari del desktop non risponde$/,
    ],
  ])('Verifica tells the week: %#', async (answer, line) => {
    const { host } = await openPage();
    host.handle('read_desktop_calendar', answer);
    const row = rows()[0];
    row.querySelector('.cal-verify').click();
    await vi.waitFor(() => expect(row.querySelector('.cal-result').textContent).toMatch(line));
    expect(host.callsOf('read_desktop_calendar')).toEqual([{ uid: 'work-uid', from: NOW, to: NOW + 7 * 24 * 60 * MIN }]);
    const parses = host.callsOf('parse_events');
    if (parses.length > 0) expect(parses[0]).toMatchObject({ from: NOW, to: NOW + 7 * 24 * 60 * MIN });
  });
});

describe('the overlay', () => {
  let stage;
  let dim;

  function startHost(calendars, desktop) {
    const host = installFakeHost({ store: { settings: record(calendars) } });
    readJsonMeetings(host);
    host.handle('fetch_ical', () => JSON.stringify([meeting('feed', NOW + 30 * MIN)]));
    host.handle('read_desktop_calendar', ({ uid }) => {
      const answer = desktop[uid];
      if (typeof answer === 'string') throw answer;
      return answer ? { available: true, text: JSON.stringify(answer), ownerEmail: 'mario@example.com' } : { available: false };
    });
    return host;
  }

  async function startOverlay() {
    document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
    stage = document.getElementById('stage');
    dim = document.getElementById('dim');
    const time = fakeTime(NOW);
    const overlay = createOverlay({ stage, dim, clock: time.clock, frames: time.frames, flightCharacters: new Map() });
    await overlay.start();
    return { overlay, time };
  }
  const titles = (overlay) => overlay.upcomingEvents.map((e) => [e.title, e.character]);

  test("reads a desktop calendar's window through the host and the one extraction, with the account as owner", async () => {
    const desktop = { 'work-uid': [meeting('d1', NOW + 20 * MIN)] };
    const host = startHost([feedEntry, desktopEntry('work-uid')], desktop);
    const { overlay } = await startOverlay();
    expect(titles(overlay)).toEqual([
      ['Riunione d1', 'train'],
      ['Riunione feed', 'cat'],
    ]);
    expect(host.callsOf('read_desktop_calendar')).toEqual([{ uid: 'work-uid', from: NOW - MIN, to: NOW + 24 * 60 * MIN }]);
    expect(host.callsOf('parse_events').find((c) => c.text.includes('d1'))).toMatchObject({ ownerEmail: 'mario@example.com' });
    expect(host.callsOf('keep_desktop_calendars')).toEqual([{ uids: ['work-uid'] }]);
  });

  test('a change told for one calendar reads that one again, and only it', async () => {
    const desktop = { 'work-uid': [meeting('d1', NOW + 20 * MIN)], 'home-uid': [meeting('h1', NOW + 40 * MIN)] };
    const host = startHost([feedEntry, desktopEntry('work-uid'), desktopEntry('home-uid', { id: 'desk-2', character: 'snail' })], desktop);
    const { overlay } = await startOverlay();
    const before = host.calls.length;
    desktop['work-uid'] = [meeting('d1', NOW + 10 * MIN, { title: 'Spostata' })];
    host.dispatch('desktop-calendar-changed', { uid: 'work-uid' });
    await vi.waitFor(() => expect(titles(overlay)[0]).toEqual(['Spostata', 'train']));
    const again = host.calls.slice(before).map((c) => c.cmd);
    expect(again.filter((cmd) => cmd === 'fetch_ical')).toEqual([]);
    expect(host.calls.slice(before).filter((c) => c.cmd === 'read_desktop_calendar').map((c) => c.args.uid)).toEqual(['work-uid']);
    expect(titles(overlay)).toEqual([
      ['Spostata', 'train'],
      ['Riunione feed', 'cat'],
      ['Riunione h1', 'snail'],
    ]);
  });

  test('a calendar gone from the desktop has no meetings until it is back', async () => {
    const desktop = { 'work-uid': [meeting('d1', NOW + 20 * MIN)] };
    const host = startHost([desktopEntry('work-uid')], desktop);
    const { overlay } = await startOverlay();
    delete desktop['work-uid'];
    host.dispatch('desktop-calendars-changed', ready());
    await vi.waitFor(() => expect(titles(overlay)).toEqual([]));
    desktop['work-uid'] = [meeting('d1', NOW + 20 * MIN)];
    host.dispatch('desktop-calendars-changed', ready(WORK));
    await vi.waitFor(() => expect(titles(overlay)).toEqual([['Riunione d1', 'train']]));
  });

  test('a calendar that stops answering keeps its last meetings and is told as not updated', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const desktop = { 'work-uid': [meeting('d1', NOW + 20 * MIN)] };
    const host = startHost([desktopEntry('work-uid')], desktop);
    const { overlay, time } = await startOverlay();
    desktop['work-uid'] = 'il servizio calendari del desktop non risponde';
    await time.advance(60000);
    host.dispatch('desktop-calendar-changed', { uid: 'work-uid' });
    await vi.waitFor(() => expect(host.callsOf('read_desktop_calendar')).toHaveLength(2));
    await time.advance(5000);
    expect(titles(overlay)).toEqual([['Riunione d1', 'train']]);
    const day = host.callsOf('set_day_agenda').at(-1);
    expect(day.stale).toEqual([
      { id: 'desk-work-uid', line: `⚠️ «Lavoro» non aggiornato dalle ${clockTime(NOW)}`, reason: 'il servizio calendari del desktop non risponde' },
    ]);
  });

  test('a calendar the service fails to read is logged and does not hold back the others', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    startHost([feedEntry, desktopEntry('work-uid')], { 'work-uid': 'il servizio calendari del desktop non risponde' });
    const { overlay } = await startOverlay();
    expect(titles(overlay)).toEqual([['Riunione feed', 'cat']]);
    expect(error).toHaveBeenCalledWith('Aggiornamento calendario «Lavoro» fallito', 'il servizio calendari del desktop non risponde');
  });
});
