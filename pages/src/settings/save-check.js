// What Salva tells about the calendars it stored: the enabled rows that
// cannot give any reminder, named, so that "Salvato ✓" never reads as if
// they worked. Disabled rows give none by choice and are not named.
import { isDesktopEntry } from '../calendar-kinds.js';
import { urlAdvice } from './feed-check.js';
import { asText } from './text.js';

const NO_REMINDERS = 'nessun promemoria da questo calendario';

// Why `entry` (as stored: name and address trimmed) gives no reminders, or
// null when it may. A calendar of the desktop has no address to check.
export function addressProblem(entry) {
  if (!entry?.enabled || isDesktopEntry(entry)) return null;
  const url = asText(entry.icalUrl).trim();
  if (!url) return 'indirizzo mancante';
  if (!url.startsWith('https://') && !url.startsWith('http://')) return 'indirizzo non valido';
  if (urlAdvice(url)) return "non è l'indirizzo segreto iCal";
  return null;
}

// "⚠️ «{name}»: {problem}, nessun promemoria da questo calendario", the
// warning a row keeps until its address is mended.
export const problemWarning = (name, problem) => `⚠️ «${name}»: ${problem}, ${NO_REMINDERS}`;

// The saved record's calendars that give no reminders: [{ id, warning }].
export function calendarsWithoutReminders(calendars) {
  return calendars
    .map((entry) => ({ entry, problem: addressProblem(entry) }))
    .filter(({ problem }) => problem)
    .map(({ entry, problem }) => ({ id: entry.id, warning: problemWarning(entry.name, problem) }));
}

// The save line: the plain confirmation when every enabled calendar may
// give reminders, else the confirmation followed by each warning.
export function saveNotice(problems) {
  if (problems.length === 0) return 'Salvato ✓ — promemoria operativi';
  return `Salvato ✓ — ${problems.map((p) => p.warning).join('; ')}`;
}
