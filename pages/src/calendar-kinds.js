// The two kinds of calendar entry in the settings record. An entry that holds
// `desktopSource` (the uid of a calendar of the desktop's calendar service,
// Evolution Data Server) is a desktop calendar whatever else it holds; any
// other entry is an iCalendar address (`icalUrl`). Nothing ever adds or
// removes that member, so an entry never changes kind; the settings' repair
// passes entries through untouched, so records stored before desktop
// calendars existed load unchanged.

export const isDesktopEntry = (entry) =>
  entry !== null && typeof entry === 'object' && Object.hasOwn(entry, 'desktopSource');

// The entries whose meetings are reminded: switched on, with something to read.
export function remindedCalendars(calendars) {
  return calendars.filter((entry) => {
    if (!entry?.enabled) return false;
    if (isDesktopEntry(entry)) return typeof entry.desktopSource === 'string' && entry.desktopSource !== '';
    return Boolean(entry.icalUrl);
  });
}
