// Verifica: a calendar's address is checked on the spot. Addresses of the
// wrong kind get a warning without a download; otherwise the feed is
// downloaded through the host and the result line tells what the next seven
// days hold.
import { invoke } from '../bridge.js';
import { browserClock } from '../clock.js';
import { parseEvents } from '../settings-io.js';
import { asText, errorText } from './text.js';

export const VERIFY_WINDOW_MS = 7 * 24 * 60 * 60 * 1000;
const NOT_A_FEED =
  "⚠️ L'URL risponde ma non è un feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics).";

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

export function urlAdvice(url) {
  return URL_ADVICE.find(([piece]) => url.includes(piece))?.[1] ?? null;
}

// A feed may start with white space, blank lines or a byte-order mark.
const looksLikeICalendar = (text) =>
  typeof text === 'string' && text.replace(/^[\s\uFEFF]+/, '').startsWith('BEGIN:VCALENDAR');

// What a calendar's next seven days hold, as Verifica tells it; `none` is
// the line for an empty week.
export function describeWeek(events, none) {
  return (events.length === 0 ? none : describeEvents(events)) + describeLeftOut(events);
}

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

// What the extraction did not return, each part only when it counts some.
function describeLeftOut({ lost, leftOut }) {
  const excluded = leftOut.cancelled + leftOut.declined;
  return [
    [lost.count, `${lost.count} eventi illeggibili ignorati`],
    [excluded, `${excluded} annullati o rifiutati esclusi`],
    [leftOut.overLimit, `${leftOut.overLimit} eventi oltre il limite ignorati`],
  ]
    .filter(([count]) => count > 0)
    .map(([, text]) => ` — ${text}`)
    .join('');
}

// Checks the entry's address, with its Verifica button disabled while the
// feed downloads; the week starts at `clock`'s time (the browser's unless
// given) when the feed has come.
export async function verifyCalendar(entry, button, resultLine, clock = browserClock) {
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
    const now = clock.now();
    const events = await parseEvents(text, now, now + VERIFY_WINDOW_MS, { url, ownerEmail: entry.ownerEmail });
    resultLine.textContent = describeWeek(events, 'Feed valido, ma nessun evento nei prossimi 7 giorni.');
  } catch (error) {
    resultLine.textContent = `Errore: ${errorText(error)}`;
  } finally {
    button.disabled = false;
  }
}
