import { describe, test, expect, vi, afterEach } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { installFakeHost } from './fake-host.js';
import { fakeTime } from './fake-time.js';
import { createSettingsPage } from '../src/settings/settings-page.js';
import { urlAdvice } from '../src/settings/feed-check.js';

const pageHtml = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../index.html'), 'utf8');
const pageBody = pageHtml.match(/<body>([\s\S]*)<\/body>/)[1];

const FEED = 'https://calendar.google.com/calendar/ical/a/private-b/basic.ics';
const NOW = Date.UTC(2030, 0, 6, 12, 0);
const WEEK_MS = 604800000;
const NOT_A_FEED =
  "⚠️ L'URL risponde ma non è un feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics).";
const CID_ADVICE =
  "⚠️ Questo è il link di condivisione, non il feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics).";
const EMBED_ADVICE =
  "⚠️ Questo è il link della pagina incorporabile: nella stessa sezione c'è l'«Indirizzo segreto in formato iCal», usa quello.";
const PUBLIC_ADVICE =
  "⚠️ Questo è l'indirizzo PUBBLICO (funziona solo con calendario reso pubblico). Usa l'«Indirizzo segreto» con /private-…/basic.ics.";

const calendar = (fields = {}) => ({
  id: 'cal-1',
  name: 'Lavoro',
  icalUrl: FEED,
  character: 'cat',
  enabled: true,
  ...fields,
});
const settingsWith = (fields = {}) => ({
  calendars: [calendar()],
  reminders: [10, 5, 1],
  soundEnabled: true,
  escalationEnabled: true,
  speedFactor: 1,
  ...fields,
});

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Starts a fresh page (its own state) over the real markup, a fake host
// prepared with `store` and `handlers`, and a clock at NOW moved by hand.
// `ready` settles when the page has started.
async function openPage({ store = {}, handlers = {}, waitForStart = true } = {}) {
  document.body.innerHTML = pageBody;
  const host = installFakeHost({ store, label: 'main' });
  for (const [cmd, fn] of Object.entries(handlers)) host.handle(cmd, fn);
  const time = fakeTime(NOW);
  const page = createSettingsPage({ clock: time.clock });
  const ready = page.start();
  if (waitForStart) await ready;
  return { host, page, ready, time };
}

const $ = (id) => document.getElementById(id);
const rows = () => [...document.querySelectorAll('#calendar-list .calendar-row')];
const inRow = (row, selector) => row.querySelector(selector);
const typeInto = (input, value) => {
  input.value = value;
  input.dispatchEvent(new Event('input'));
};
// The host's answer to parse_events.
const parsed = (events, lost = { count: 0 }, leftOut = { cancelled: 0, declined: 0, overLimit: 0 }) => ({
  events,
  lost,
  leftOut,
});
const savedCalendars = (host) => host.stored('settings').calendars;
const commandsAfter = (host, start) => host.calls.slice(start).map((c) => c.cmd);

afterEach(() => {
  vi.restoreAllMocks();
});

describe('page markup', () => {
  test('head: Italian, titled, with a device-width viewport and the module script', () => {
    const doc = new DOMParser().parseFromString(pageHtml, 'text/html');
    expect(doc.documentElement.lang).toBe('it');
    expect(doc.title).toBe('Bannerfly — Impostazioni');
    expect(doc.querySelector('meta[name=viewport]').content).toBe('width=device-width, initial-scale=1.0');
    expect(doc.querySelector('script[type=module]').getAttribute('src')).toBe('/src/main.js');
  });

  test('the main column holds hero, calendars, desktop calendars, preferences, the silenced series, footer, the save line and the day, in order', () => {
    document.body.innerHTML = pageBody;
    const parts = [...document.querySelector('body > main').children].map(
      (n) => n.tagName.toLowerCase() + (n.id ? `#${n.id}` : '') + (n.className ? `.${n.className}` : ''),
    );
    expect(parts).toEqual([
      'header.hero',
      'section',
      'section#desktop-calendars',
      'section',
      'section#silenced',
      'footer',
      'p#save-result.hint center',
      'section#day-agenda',
    ]);
    expect([...document.querySelector('.hero-scene').children].map((n) => n.className)).toEqual([
      'stars',
      'hero-ufo',
      'hero-beam',
      'hero-card',
      'hero-ground',
    ]);
    expect([...document.querySelectorAll('.hero-ground > span')].map((n) => [n.className, n.textContent])).toEqual([
      ['hero-walker w-train', '🚂'],
      ['hero-walker w-cat', '🐈'],
      ['hero-walker w-snail', '🐌'],
    ]);
    expect($('save-result').textContent).toBe('');
  });

  test.each([
    ['.hero-ufo', '🛸'],
    ['.hero-card', '📅'],
    ['h1', 'Bannerfly'],
    ['.tagline', 'Un personaggio attraversa lo schermo prima delle tue call. Impossibile ignorarlo.'],
    ['.section-head label', 'Calendari'],
    ['#add-calendar', '+ Aggiungi'],
    [
      'section .hint:not(.center)',
      'Per ogni calendario: Google Calendar → ⚙️ Impostazioni → il tuo calendario → «Integra il calendario» → «Indirizzo segreto in formato iCal» (finisce con basic.ics).',
    ],
    ['section .hint strong', '«Indirizzo segreto in formato iCal»'],
    ['#no-calendars', 'Nessun calendario configurato: aggiungine uno per iniziare.'],
    ['#desktop-calendars .section-head label', 'Calendari del desktop'],
    ['section:nth-of-type(3) > label', 'Promemoria'],
    ['label.row:has(#escalation)', "Escalation: più la call è vicina più il personaggio insiste — a 1 minuto scatta l'allarme finale"],
    ['label.row:has(#sound)', 'Effetti sonori'],
    ['label.row:has(#autostart)', "Avvia Bannerfly all'accesso"],
    ['label[for=speed]', 'Velocità animazioni'],
    ['#test-flight', 'Prova animazione ✨'],
    ['#save', 'Salva'],
  ])('%s reads %j', (selector, text) => {
    document.body.innerHTML = pageBody;
    expect(document.querySelector(selector).textContent).toBe(text);
  });

  test('the form defaults before anything is loaded', () => {
    document.body.innerHTML = pageBody;
    const boxes = [...document.querySelectorAll('.reminders label')].map((l) => [
      l.querySelector('input[type=checkbox]').id,
      l.querySelector('input').checked,
      l.textContent,
    ]);
    expect(boxes).toEqual([
      ['reminder-30', false, '30 min'],
      ['reminder-10', true, '10 min'],
      ['reminder-5', true, '5 min'],
      ['reminder-1', true, '1 min'],
    ]);
    expect([$('escalation').checked, $('sound').checked, $('autostart').checked]).toEqual([true, true, false]);
    expect([...$('speed').options].map((o) => [o.value, o.textContent])).toEqual([
      ['1.4', 'Lenta'],
      ['1', 'Normale'],
      ['0.7', 'Veloce'],
    ]);
    expect($('speed').value).toBe('1');
    expect($('add-calendar').className).toBe('secondary small');
    expect($('test-flight').className).toBe('secondary');
    expect($('save').className).toBe('primary');
  });
});

describe('page start', () => {
  test('fills the form from the stored settings and leaves the window alone', async () => {
    const stored = settingsWith({
      reminders: [30, 5],
      soundEnabled: false,
      escalationEnabled: false,
      speedFactor: 0.7,
    });
    const { host } = await openPage({
      store: { settings: stored },
      handlers: { 'autostart.is_enabled': () => true },
    });
    expect(rows()).toHaveLength(1);
    expect($('no-calendars').style.display).toBe('none');
    expect(['30', '10', '5', '1'].map((n) => $(`reminder-${n}`).checked)).toEqual([true, false, true, false]);
    expect([$('sound').checked, $('escalation').checked, $('autostart').checked]).toEqual([false, false, true]);
    expect($('speed').value).toBe('0.7');
    expect($('save').disabled).toBe(false);
    expect(host.callsOf('window.show')).toEqual([]);
    expect(host.callsOf('window.set_focus')).toEqual([]);
  });

  test.each([
    [1.4, '1.4'],
    [1, '1'],
    [2.5, '1'],
  ])('a stored speed of %s selects the option %j', async (speedFactor, value) => {
    await openPage({ store: { settings: settingsWith({ speedFactor }) } });
    expect($('speed').value).toBe(value);
  });

  test('without calendars the window is shown, then focused, each awaited', async () => {
    const shown = deferred();
    const { host, ready } = await openPage({
      handlers: { 'window.show': () => shown.promise },
      waitForStart: false,
    });
    await vi.waitFor(() => expect(host.callsOf('window.show')).toHaveLength(1));
    expect(host.callsOf('window.set_focus')).toEqual([]);
    shown.resolve(null);
    await ready;
    expect(commandsAfter(host, 0).slice(-2)).toEqual(['window.show', 'window.set_focus']);
    expect($('no-calendars').style.display).toBe('');
  });

  test('launch at login that cannot be queried leaves its box unticked', async () => {
    await openPage({
      store: { settings: settingsWith({ soundEnabled: false }) },
      handlers: {
        'autostart.is_enabled': () => {
          throw 'dbus assente';
        },
      },
    });
    expect($('autostart').checked).toBe(false);
    expect($('sound').checked).toBe(false);
    expect(rows()).toHaveLength(1);
  });

  test('Salva stays disabled while the settings are being read', async () => {
    const read = deferred();
    const { ready } = await openPage({
      store: { settings: settingsWith() },
      handlers: { 'store.get': () => read.promise },
      waitForStart: false,
    });
    expect($('save').disabled).toBe(true);
    read.resolve(settingsWith());
    await ready;
    expect($('save').disabled).toBe(false);
  });

  test('settings that cannot be read are reported and never overwritten', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host } = await openPage({
      store: { settings: settingsWith() },
      handlers: {
        'store.load': () => {
          throw 'permesso negato';
        },
      },
    });
    expect($('save-result').textContent).toBe(
      '⚠️ Impossibile leggere le impostazioni salvate: permesso negato — Salva è disattivato per non sovrascriverle.',
    );
    expect($('save').disabled).toBe(true);
    $('save').click();
    $('add-calendar').click();
    expect(rows()).toHaveLength(1);
    expect(host.callsOf('store.set')).toEqual([]);
    expect(host.stored('settings')).toEqual(settingsWith());
    // The warning must be seen: the window comes to the front.
    expect(commandsAfter(host, 0).slice(-2)).toEqual(['window.show', 'window.set_focus']);
    expect(error).toHaveBeenCalled();
  });
});

describe('calendar rows', () => {
  test('a row shows its entry with every control, in order', async () => {
    await openPage({ store: { settings: settingsWith() } });
    const [row] = rows();
    const top = inRow(row, '.calendar-row-top');
    expect([...top.children].map((n) => n.className)).toEqual([
      'cal-enabled',
      'cal-name',
      'char-picker',
      'icon-button cal-remove',
    ]);
    expect([...row.children].map((n) => n.className)).toEqual([
      'calendar-row-top',
      'cal-url',
      'cal-owner',
      'inline-row',
      'cal-stale',
    ]);
    expect(inRow(row, '.cal-stale').hidden).toBe(true);
    const enabled = inRow(row, '.cal-enabled');
    expect([enabled.type, enabled.title, enabled.checked]).toEqual(['checkbox', 'Attivo', true]);
    const name = inRow(row, '.cal-name');
    expect([name.type, name.placeholder, name.value]).toEqual(['text', 'Nome (es. Lavoro)', 'Lavoro']);
    const picks = [...row.querySelectorAll('.char-picker button')].map((b) => [
      b.type,
      b.dataset.char,
      b.title,
      b.textContent,
      b.classList.contains('selected'),
    ]);
    expect(picks).toEqual([
      ['button', 'ufo', 'UFO', '🛸', false],
      ['button', 'train', 'Trenino', '🚂', false],
      ['button', 'cat', 'Gatto', '🐈', true],
      ['button', 'snail', 'Lumaca', '🐌', false],
      ['button', 'plane', 'Aereo ZEVO', '✈️', false],
    ]);
    const remove = inRow(row, '.cal-remove');
    expect([remove.type, remove.title, remove.textContent]).toEqual(['button', 'Rimuovi calendario', '🗑️']);
    const url = inRow(row, '.cal-url');
    expect([url.type, url.value, url.getAttribute('spellcheck')]).toEqual(['url', FEED, 'false']);
    expect(url.placeholder).toMatch(/^https:\/\/calendar\.google\.com\/calendar\/ical\/…\/private-…\/basic\.ics$/);
    // An entry stored before the owner's address existed shows it empty.
    const owner = inRow(row, '.cal-owner');
    expect([owner.type, owner.placeholder, owner.value, owner.getAttribute('spellcheck')]).toEqual([
      'text',
      'La tua e-mail (per ignorare gli inviti rifiutati)',
      '',
      'false',
    ]);
    const line = [...inRow(row, '.inline-row').children].map((n) => [n.tagName, n.className, n.textContent]);
    expect(line).toEqual([
      ['BUTTON', 'secondary small cal-verify', 'Verifica'],
      ['BUTTON', 'secondary small cal-test', 'Prova 🐈'],
      ['SPAN', 'hint cal-result', ''],
    ]);
  });

  test('a name and event title with markup are shown as text', async () => {
    const markup = '<img src=x onerror="alert(1)"><b>x</b>';
    const { host } = await openPage({
      store: { settings: settingsWith({ calendars: [calendar({ name: markup })] }) },
      handlers: {
        fetch_ical: () => 'BEGIN:VCALENDAR',
        parse_events: () => parsed([{ id: 'u', title: markup, start: NOW, link: null }]),
      },
    });
    const [row] = rows();
    expect(inRow(row, '.cal-name').value).toBe(markup);
    inRow(row, '.cal-verify').click();
    await vi.waitFor(() => expect(inRow(row, '.cal-result').textContent).toContain(`«${markup}»`));
    expect(document.querySelector('img, b')).toBeNull();
    expect(host.callsOf('parse_events')).toHaveLength(1);
  });

  test('edits go into the entry: name as typed, address trimmed, switch, character', async () => {
    const { host, page } = await openPage({ store: { settings: settingsWith() } });
    const [row] = rows();
    typeInto(inRow(row, '.cal-name'), '  Casa ');
    typeInto(inRow(row, '.cal-url'), `  ${FEED}\n`);
    typeInto(inRow(row, '.cal-owner'), ' Anna.Rossi@example.com ');
    const enabled = inRow(row, '.cal-enabled');
    enabled.checked = false;
    enabled.dispatchEvent(new Event('change'));
    inRow(row, '[data-char=plane]').click();

    expect(row.querySelectorAll('.char-mini.selected')).toHaveLength(1);
    expect(inRow(row, '[data-char=plane]').classList.contains('selected')).toBe(true);
    expect(inRow(row, '.cal-test').textContent).toBe('Prova ✈️');
    expect(inRow(row, '.cal-result').textContent).toMatch(/^L'aereo aziendale/);
    expect(inRow(row, '.cal-name').value).toBe('  Casa ');

    inRow(row, '.cal-test').click();
    await vi.waitFor(() =>
      expect(host.callsOf('event.emit')).toEqual([{ event: 'demo-flight', payload: { character: 'plane' } }]),
    );

    await page.saveForm();
    expect(savedCalendars(host)).toEqual([
      {
        id: 'cal-1',
        name: 'Casa',
        icalUrl: FEED,
        character: 'plane',
        enabled: false,
        ownerEmail: 'Anna.Rossi@example.com',
      },
    ]);
  });

  test('a stored character this version does not know: nothing selected, the row still works', async () => {
    const { host, page } = await openPage({
      store: { settings: settingsWith({ calendars: [calendar({ character: 'dragon' })] }) },
    });
    const [row] = rows();
    expect(row.querySelectorAll('.char-mini.selected')).toHaveLength(0);
    expect(inRow(row, '.cal-test').textContent).toBe('Prova 🛸');
    inRow(row, '.cal-test').click();
    await vi.waitFor(() =>
      expect(host.callsOf('event.emit')).toEqual([{ event: 'demo-flight', payload: { character: 'dragon' } }]),
    );
    await page.saveForm();
    expect(savedCalendars(host)[0].character).toBe('dragon');
    inRow(row, '[data-char=snail]').click();
    expect(inRow(row, '.cal-test').textContent).toBe('Prova 🐌');
  });

  test('the remove button drops the entry without asking; an empty list shows the hint again', async () => {
    await openPage({
      store: { settings: settingsWith({ calendars: [calendar({ id: 'a' }), calendar({ id: 'b', name: 'Casa' })] }) },
    });
    inRow(rows()[0], '.cal-remove').click();
    expect(rows().map((r) => inRow(r, '.cal-name').value)).toEqual(['Casa']);
    expect($('no-calendars').style.display).toBe('none');
    inRow(rows()[0], '.cal-remove').click();
    expect(rows()).toEqual([]);
    expect($('no-calendars').style.display).toBe('');
  });

  test('the footer test button lets the overlay choose the character', async () => {
    const { host } = await openPage();
    $('test-flight').click();
    await vi.waitFor(() => expect(host.callsOf('event.emit')).toEqual([{ event: 'demo-flight', payload: null }]));
  });
});

describe('adding calendars', () => {
  test('characters cycle by list length; ids carry the clock and a counter that never restarts', async () => {
    const { page } = await openPage();
    const characterOf = (row) => row.querySelector('.char-mini.selected').dataset.char;
    for (let i = 0; i < 6; i += 1) $('add-calendar').click();
    expect(rows().map(characterOf)).toEqual(['ufo', 'train', 'cat', 'snail', 'plane', 'ufo']);
    const fresh = rows()[2];
    expect([inRow(fresh, '.cal-name').value, inRow(fresh, '.cal-url').value]).toEqual(['', '']);
    expect(inRow(fresh, '.cal-enabled').checked).toBe(true);
    expect(page.collectSettings().calendars[2].ownerEmail).toBe('');

    // Removing the first two leaves four; the next one takes position 4 (plane).
    inRow(rows()[0], '.cal-remove').click();
    inRow(rows()[0], '.cal-remove').click();
    $('add-calendar').click();
    expect(rows().map(characterOf)).toEqual(['cat', 'snail', 'plane', 'ufo', 'plane']);

    const ids = page.collectSettings().calendars.map((c) => c.id);
    expect(ids).toEqual([3, 4, 5, 6, 7].map((n) => `cal-${NOW}-${n}`));
  });

  test('the cycle counts stored calendars too', async () => {
    await openPage({ store: { settings: settingsWith({ calendars: [calendar({ id: 'a' }), calendar({ id: 'b' })] }) } });
    $('add-calendar').click();
    expect(rows()[2].querySelector('.char-mini.selected').dataset.char).toBe('cat');
  });
});

describe('urlAdvice', () => {
  test.each([
    ['https://calendar.google.com/calendar/u/0?cid=abc/public/', CID_ADVICE],
    ['https://calendar.google.com/calendar/embed?src=x/public/', EMBED_ADVICE],
    ['https://calendar.google.com/calendar/ical/x/public/basic.ics', PUBLIC_ADVICE],
    ['https://calendar.google.com/calendar/ical/x/private-y/basic.ics', null],
    ['https://example.com/?CID=1/Public/', null],
  ])('%s', (url, advice) => {
    expect(urlAdvice(url)).toBe(advice);
  });
});

describe('verifyCalendar', () => {
  const monday0905 = new Date(2030, 0, 7, 9, 5).getTime();

  test.each([
    ['an empty address', '  \n', {}, "Inserisci prima l'URL iCal."],
    ['a sharing link', `${FEED}?cid=1`, {}, CID_ADVICE],
    ['a failing download', FEED, { fetch: () => { throw 'HTTP 404'; } }, 'Errore: HTTP 404'],
    ['an HTML answer', FEED, { fetch: () => '<!doctype html>' }, NOT_A_FEED],
    ['a lower-case header', FEED, { fetch: () => 'begin:vcalendar\r\n' }, NOT_A_FEED],
    [
      'a feed with no event',
      FEED,
      { fetch: () => 'BEGIN:VCALENDAR\r\nEND:VCALENDAR', events: () => parsed([]) },
      'Feed valido, ma nessun evento nei prossimi 7 giorni.',
    ],
    [
      'a byte-order mark and blank lines before the header',
      FEED,
      { fetch: () => '\uFEFF\r\n\n  BEGIN:VCALENDAR', events: () => parsed([]) },
      'Feed valido, ma nessun evento nei prossimi 7 giorni.',
    ],
    [
      'a feed the parser rejects',
      FEED,
      { fetch: () => 'BEGIN:VCALENDAR', events: () => { throw 'DTSTART illeggibile'; } },
      'Errore: DTSTART illeggibile',
    ],
    [
      'one event without a link',
      FEED,
      { fetch: () => 'BEGIN:VCALENDAR', events: () => parsed([{ id: 'u', title: 'Standup', start: monday0905, link: null }]) },
      '✓ 1 eventi in 7 giorni. Primo: «Standup» lun 09:05',
    ],
    [
      'several events, the first with a link',
      FEED,
      {
        fetch: () => 'BEGIN:VCALENDAR',
        events: () =>
          parsed([
            { id: 'u', title: 'Retro', start: monday0905, link: 'https://meet.google.com/abc-defg-hij' },
            { id: 'v', title: 'Altro', start: monday0905 + 3600000, link: null },
          ]),
      },
      '✓ 2 eventi in 7 giorni. Primo: «Retro» lun 09:05 (link call ✓)',
    ],
    [
      'events found and some unreadable ones lost',
      FEED,
      {
        fetch: () => 'BEGIN:VCALENDAR',
        events: () =>
          parsed([{ id: 'u', title: 'Standup', start: monday0905, link: null }], {
            count: 2,
            line: 14,
            reason: 'parametro senza valore',
          }),
      },
      '✓ 1 eventi in 7 giorni. Primo: «Standup» lun 09:05 — 2 eventi illeggibili ignorati',
    ],
    [
      'nothing in the week and one unreadable event lost',
      FEED,
      {
        fetch: () => 'BEGIN:VCALENDAR',
        events: () => parsed([], { count: 1, line: 3, reason: 'componente VEVENT non chiuso' }),
      },
      'Feed valido, ma nessun evento nei prossimi 7 giorni. — 1 eventi illeggibili ignorati',
    ],
    [
      'meetings lost, cancelled or declined, and past the limit',
      FEED,
      {
        fetch: () => 'BEGIN:VCALENDAR',
        events: () =>
          parsed(
            [{ id: 'u', title: 'Standup', start: monday0905, link: null }],
            { count: 1, line: 3, reason: 'x' },
            { cancelled: 2, declined: 1, overLimit: 5 },
          ),
      },
      '✓ 1 eventi in 7 giorni. Primo: «Standup» lun 09:05 — 1 eventi illeggibili ignorati' +
        ' — 3 annullati o rifiutati esclusi — 5 eventi oltre il limite ignorati',
    ],
    [
      'only declined ones left out',
      FEED,
      {
        fetch: () => 'BEGIN:VCALENDAR',
        events: () => parsed([], undefined, { cancelled: 0, declined: 2, overLimit: 0 }),
      },
      'Feed valido, ma nessun evento nei prossimi 7 giorni. — 2 annullati o rifiutati esclusi',
    ],
  ])('%s', async (_, icalUrl, { fetch, events }, text) => {
    const { host, page } = await openPage({
      handlers: { ...(fetch && { fetch_ical: fetch }), ...(events && { parse_events: events }) },
    });
    const button = document.createElement('button');
    const line = document.createElement('span');
    await page.verifyCalendar({ icalUrl }, button, line);
    expect(line.textContent).toBe(text);
    expect(button.disabled).toBe(false);
    expect(host.callsOf('fetch_ical')).toEqual(fetch ? [{ url: icalUrl.trim() }] : []);
    const parseCalls = host.callsOf('parse_events');
    expect(parseCalls).toEqual(events ? [{ text: fetch(), from: NOW, to: NOW + WEEK_MS, url: icalUrl }] : []);
  });

  test.each([
    ['an address', ' anna@example.com', { ownerEmail: ' anna@example.com' }],
    ['none', '', { ownerEmail: '' }],
    ['a value of another type', 42, {}],
  ])("the calendar's owner goes with the feed: %s", async (_, ownerEmail, sent) => {
    const { host, page } = await openPage({
      handlers: { fetch_ical: () => 'BEGIN:VCALENDAR', parse_events: () => parsed([]) },
    });
    await page.verifyCalendar({ icalUrl: FEED, ownerEmail }, document.createElement('button'), document.createElement('span'));
    expect(host.callsOf('parse_events')).toEqual([{ text: 'BEGIN:VCALENDAR', from: NOW, to: NOW + WEEK_MS, url: FEED, ...sent }]);
  });

  test('the address is trimmed; the button is disabled while the feed downloads', async () => {
    const download = deferred();
    const { host } = await openPage({
      store: { settings: settingsWith({ calendars: [calendar({ icalUrl: ` ${FEED}\n` })] }) },
      handlers: { fetch_ical: () => download.promise, parse_events: () => parsed([]) },
    });
    const [row] = rows();
    const button = inRow(row, '.cal-verify');
    button.click();
    expect(button.disabled).toBe(true);
    expect(inRow(row, '.cal-result').textContent).toBe('Verifica in corso…');
    expect(host.callsOf('fetch_ical')).toEqual([{ url: FEED }]);
    download.resolve('BEGIN:VCALENDAR');
    await vi.waitFor(() => expect(button.disabled).toBe(false));
    expect(inRow(row, '.cal-result').textContent).toBe('Feed valido, ma nessun evento nei prossimi 7 giorni.');
  });
});

describe('collecting the settings', () => {
  test('names are trimmed or become "Calendario"; addresses are trimmed; no entry is dropped', async () => {
    const { page } = await openPage({
      store: {
        settings: settingsWith({
          calendars: [
            calendar({ id: 'a', name: '   ', extra: 7 }),
            calendar({ id: 'b', name: ' Casa ', icalUrl: `\t${FEED} \n` }),
            calendar({ id: 'c', name: 'Vuoto', icalUrl: '', ownerEmail: ' anna@example.com\n' }),
            calendar({ id: 'd', ownerEmail: null }),
          ],
        }),
      },
    });
    expect(page.collectSettings().calendars).toEqual([
      calendar({ id: 'a', name: 'Calendario', extra: 7 }),
      calendar({ id: 'b', name: 'Casa' }),
      calendar({ id: 'c', name: 'Vuoto', icalUrl: '', ownerEmail: 'anna@example.com' }),
      calendar({ id: 'd', ownerEmail: '' }),
    ]);
    expect(rows().map((r) => inRow(r, '.cal-name').value)).toEqual(['   ', ' Casa ', 'Vuoto', 'Lavoro']);
  });

  test.each([
    ['all four', [30, 10, 5, 1], [30, 10, 5, 1]],
    ['some', [30, 1], [30, 1]],
    ['none: the defaults', [], [10, 5, 1]],
  ])('reminders ticked: %s', async (_, ticked, saved) => {
    const { page } = await openPage();
    for (const n of [30, 10, 5, 1]) $(`reminder-${n}`).checked = ticked.includes(n);
    expect(page.collectSettings().reminders).toEqual(saved);
  });

  test('stored offsets the form does not offer are dropped at the next save', async () => {
    const { host, page } = await openPage({ store: { settings: settingsWith({ reminders: [15, 5] }) } });
    expect(page.selectedReminders()).toEqual([5]);
    await page.saveForm();
    expect(host.stored('settings').reminders).toEqual([5]);
  });

  test('the switches and the speed, in record order', async () => {
    const { page } = await openPage({ store: { settings: settingsWith({ speedFactor: 2.5 }) } });
    $('sound').checked = false;
    expect($('speed').selectedOptions[0].textContent).toBe('Normale');
    const record = page.collectSettings();
    expect(Object.keys(record)).toEqual(['calendars', 'reminders', 'soundEnabled', 'escalationEnabled', 'speedFactor']);
    expect([record.soundEnabled, record.escalationEnabled, record.speedFactor]).toEqual([false, true, 1]);
    $('speed').value = '1.4';
    expect(page.collectSettings().speedFactor).toBe(1.4);
  });
});

// The switches a record may lack: each box, its record key, its text and the
// box it sits below.
describe.each([
  ['all-screens', 'allScreens', 'Mostra su tutti gli schermi', 'sound'],
  ['only-with-link', 'onlyWithLink', 'Solo riunioni con un link (Meet, Zoom, Teams…)', 'all-screens'],
  ['dnd-final-only', 'dndFinalOnly', "Con «Non disturbare» solo l'allarme finale", 'only-with-link'],
])('the box %s', (boxId, key, text, above) => {
  test(`reads "${text}", sits below ${above}, not ticked by default`, async () => {
    document.body.innerHTML = pageBody;
    const box = $(boxId);
    expect(box.checked).toBe(false);
    expect(box.parentElement.textContent).toBe(text);
    expect(box.parentElement.className).toBe('row');
    expect(box.parentElement.previousElementSibling).toBe($(above).parentElement);
  });

  test.each([
    ['an old record, without it', undefined, false],
    ['a stored true', true, true],
    ['a stored false', false, false],
    ['a value that is not a boolean', 'true', false],
  ])('shows %s as %s', async (_, value, ticked) => {
    await openPage({ store: { settings: settingsWith(value === undefined ? {} : { [key]: value }) } });
    expect($(boxId).checked).toBe(ticked);
  });

  test('round-trips through Salva; an old record is saved as it was until the box is ticked', async () => {
    const { host, page } = await openPage({ store: { settings: settingsWith() } });
    await page.saveForm();
    expect(host.stored('settings')).toEqual(settingsWith());
    $(boxId).checked = true;
    await page.saveForm();
    expect(host.stored('settings')).toEqual(settingsWith({ [key]: true }));
    $(boxId).checked = false;
    await page.saveForm();
    expect(host.stored('settings')).toEqual(settingsWith({ [key]: false }));

    const reopened = await openPage({ store: { settings: settingsWith({ [key]: true }) } });
    expect($(boxId).checked).toBe(true);
    $(boxId).checked = false;
    await reopened.page.saveForm();
    expect(reopened.host.stored('settings')[key]).toBe(false);
  });
});

describe('saveForm', () => {
  test('saves, applies launch at login, notifies the overlay, confirms for 3 seconds', async () => {
    const { host, page, time } = await openPage({ store: { settings: settingsWith() } });
    const start = host.calls.length;
    const written = deferred();
    host.handle('store.save', () => written.promise);
    const saving = page.saveForm();
    expect($('save').disabled).toBe(true);
    written.resolve(null);
    await saving;
    expect($('save').disabled).toBe(false);

    expect(commandsAfter(host, start)).toEqual([
      'store.load',
      'store.set',
      'store.save',
      'autostart.disable',
      'event.emit',
    ]);
    expect(host.callsOf('event.emit')).toEqual([{ event: 'settings-changed', payload: null }]);
    expect(host.stored('settings')).toEqual(settingsWith());
    expect($('save-result').textContent).toBe('Salvato ✓ — promemoria operativi');
    await time.advance(2999);
    expect($('save-result').textContent).toBe('Salvato ✓ — promemoria operativi');
    await time.advance(1);
    expect($('save-result').textContent).toBe('');
  });

  test('launch at login is applied at every save, and its failure is only logged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host, page } = await openPage({
      handlers: {
        'autostart.is_enabled': () => true,
        'autostart.enable': () => {
          throw 'cartella autostart non scrivibile';
        },
      },
    });
    $('save').click();
    await vi.waitFor(() => expect(host.callsOf('event.emit')).toHaveLength(1));
    await page.saveForm();
    expect(host.callsOf('autostart.enable')).toHaveLength(2);
    expect(error).toHaveBeenCalledWith('Configurazione autostart fallita', 'cartella autostart non scrivibile');
    expect(host.callsOf('event.emit')).toHaveLength(2);
    expect($('save-result').textContent).toBe('Salvato ✓ — promemoria operativi');
  });

  test.each([
    ['the store cannot be written', 'store.save', ['store.load', 'store.set', 'store.save']],
    [
      'the overlay cannot be notified',
      'event.emit',
      ['store.load', 'store.set', 'store.save', 'autostart.disable', 'event.emit'],
    ],
  ])('when %s the later steps are skipped and nothing is shown', async (_, failing, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host, page } = await openPage({ store: { settings: settingsWith() } });
    host.handle(failing, () => {
      throw 'guasto';
    });
    const start = host.calls.length;
    await page.saveForm();
    expect(commandsAfter(host, start)).toEqual(expected);
    expect($('save-result').textContent).toBe('');
    expect($('save').disabled).toBe(false);
  });
});

describe('the day at a glance', () => {
  test('a calendar that cannot be read shows its line in its row and among the next meetings', async () => {
    const second = { ...calendar(), id: 'cal-2', name: 'Casa' };
    const { host } = await openPage({ store: { settings: settingsWith({ calendars: [calendar(), second] }) } });
    const stale = { id: 'cal-2', line: '⚠️ «Casa» non aggiornato dalle 09:12', reason: 'HTTP 503 Service Unavailable' };
    const staleOfRows = () => rows().map((row) => [inRow(row, '.cal-stale').hidden, inRow(row, '.cal-stale').textContent]);
    host.dispatch('day-agenda-changed', { meetings: [], pausedUntil: null, stale: [stale], trayShown: false });
    expect(staleOfRows()).toEqual([
      [true, ''],
      [false, '⚠️ «Casa» non aggiornato dalle 09:12 — HTTP 503 Service Unavailable'],
    ]);
    const listed = [...document.querySelectorAll('#day-stale li')].map((li) => [li.textContent, li.title]);
    expect(listed).toEqual([[stale.line, stale.reason]]);
    // Rows drawn again (a calendar added) keep it; the first good download ends it.
    $('add-calendar').click();
    expect(staleOfRows()[1]).toEqual([false, '⚠️ «Casa» non aggiornato dalle 09:12 — HTTP 503 Service Unavailable']);
    host.dispatch('day-agenda-changed', { meetings: [], pausedUntil: null, stale: [], trayShown: false });
    expect(staleOfRows().every(([hidden]) => hidden)).toBe(true);
    expect(document.querySelectorAll('#day-stale li')).toHaveLength(0);
  });

  const lines = () =>
    [...document.querySelectorAll('#day-meetings li')].map((li) => [
      li.querySelector('.meeting-text')?.textContent ?? li.textContent,
      li.querySelector('button')?.textContent ?? null,
    ]);
  const toggle = () => document.getElementById('pause-toggle');

  test('shows the host\'s agenda, follows its changes, and joins a meeting through the opener', async () => {
    const { host } = await openPage({ store: { settings: settingsWith() } });
    expect(lines()).toEqual([['Nessuna riunione per oggi', null]]);
    expect(toggle().textContent).toBe('Pausa promemoria per 1 ora');
    const link = 'https://meet.google.com/abc-defg-hij';
    host.dispatch('day-agenda-changed', {
      meetings: [
        { time: '09:30', title: '<b>Standup</b>', link },
        { time: '11:00', title: 'Pranzo', link: null },
      ],
      pausedUntil: '10:15',
    });
    expect(lines()).toEqual([
      ['09:30 «<b>Standup</b>»', 'Entra'],
      ['11:00 «Pranzo»', null],
    ]);
    expect(toggle().textContent).toBe('Riprendi i promemoria (in pausa fino alle 10:15)');
    document.querySelector('#day-meetings button').click();
    await Promise.resolve();
    expect(host.callsOf('opener.open_url')).toEqual([{ url: link }]);
  });

  test.each([
    [false, false],
    [true, true],
    [undefined, true],
  ])('with trayShown %s the section is hidden: %s', async (trayShown, hidden) => {
    const { host } = await openPage({
      store: { settings: settingsWith() },
      handlers: { get_day_agenda: () => ({ meetings: [], pausedUntil: null, trayShown }) },
    });
    expect(document.getElementById('day-agenda').hidden).toBe(hidden);
    host.dispatch('day-agenda-changed', { meetings: [], pausedUntil: null, trayShown: !hidden });
    expect(document.getElementById('day-agenda').hidden).toBe(!hidden);
  });

  test.each([
    [null, 'pause-reminders'],
    ['10:15', 'resume-reminders'],
  ])('with the pause until %s the toggle sends %s to the overlay', async (pausedUntil, event) => {
    const { host } = await openPage({
      store: { settings: settingsWith() },
      handlers: { get_day_agenda: () => ({ meetings: [], pausedUntil }) },
    });
    toggle().click();
    await Promise.resolve();
    expect(host.callsOf('event.emit_to')).toEqual([{ target: 'overlay', event, payload: null }]);
  });
});

describe('the silenced series', () => {
  const standup = { uid: 'standup@x', calendar: 'cal-1', title: 'Standup <b>' };
  const items = () =>
    [...document.querySelectorAll('#silenced-series li')].map((li) => [
      li.querySelector('.meeting-text').textContent,
      li.querySelector('button').textContent,
    ]);
  const withCalendar = (fields) =>
    settingsWith({ calendars: [{ id: 'cal-1', name: 'Lavoro', icalUrl: '', character: 'ufo', enabled: true }], ...fields });

  test('are listed with their calendar and "Ripristina", which restores one at once and tells the overlay', async () => {
    const other = { uid: 'o', calendar: 'cal-gone', title: 'Altro' };
    const { host } = await openPage({ store: { settings: withCalendar({ silencedSeries: [standup, other] }) } });
    expect($('silenced').hidden).toBe(false);
    expect(items()).toEqual([
      ['«Standup <b>» — Lavoro', 'Ripristina'],
      ['«Altro»', 'Ripristina'],
    ]);
    document.querySelector('#silenced-series button').click();
    await vi.waitFor(() => expect(items()).toEqual([['«Altro»', 'Ripristina']]));
    expect(host.stored('settings').silencedSeries).toEqual([other]);
    expect(host.callsOf('event.emit').at(-1)).toEqual({ event: 'settings-changed', payload: { silencedSeries: [other] } });
  });

  test('none silenced: the section stays hidden, and Salva of an old record adds no list', async () => {
    const { host, page } = await openPage({ store: { settings: withCalendar() } });
    expect($('silenced').hidden).toBe(true);
    await page.saveForm();
    expect(host.stored('settings')).toEqual(withCalendar());
  });

  test('a series silenced elsewhere while the form is open is kept by Salva, with the form\'s own changes', async () => {
    const { host, page } = await openPage({ store: { settings: withCalendar() } });
    // As the tray's "Non ricordare più" does, through the overlay page.
    host.dispatch('settings-changed', { silencedSeries: [standup] });
    expect(items()).toEqual([['«Standup <b>» — Lavoro', 'Ripristina']]);
    $('sound').checked = false;
    await page.saveForm();
    expect(host.stored('settings')).toEqual(withCalendar({ soundEnabled: false, silencedSeries: [standup] }));
  });

  test('"Non ricordare più «…»" on a meeting of the day silences its series at once', async () => {
    const { host } = await openPage({ store: { settings: withCalendar({ reminders: [5] }) } });
    host.dispatch('day-agenda-changed', {
      meetings: [
        { time: '09:30', title: 'Standup <b>', link: 'https://meet.google.com/abc-defg-hij', series: standup },
        { time: '11:00', title: 'Senza UID', link: null, series: null },
      ],
      pausedUntil: null,
      trayShown: false,
    });
    const buttons = (i) => [...document.querySelectorAll('#day-meetings li')[i].querySelectorAll('button')];
    expect(buttons(0).map((b) => b.textContent)).toEqual(['Entra', 'Non ricordare più «Standup <b>»']);
    expect(buttons(1)).toEqual([]);
    buttons(0)[1].click();
    await vi.waitFor(() => expect(host.stored('settings').silencedSeries).toEqual([standup]));
    expect(host.stored('settings').reminders).toEqual([5]);
    expect(items()).toEqual([['«Standup <b>» — Lavoro', 'Ripristina']]);
  });
});
