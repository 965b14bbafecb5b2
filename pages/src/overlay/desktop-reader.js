// The meetings of a desktop calendar come from the host as iCalendar text of
// the window asked for, and go through the same extraction as a feed's. The
// host keeps a live view of each calendar read, and tells its changes with
// "desktop-calendar-changed"; it is told which calendars are still read so
// that it closes the others.
import { invoke } from '../bridge.js';

export function createDesktopReader() {
  let keptUids = '';

  // { available: false } for a calendar gone from the desktop, else
  // { available: true, text, ownerEmail }; rejects when the service fails.
  const read = (calendar, from, to) => invoke('read_desktop_calendar', { uid: calendar.desktopSource, from, to });

  // Tells the host the desktop calendars that are read, when that changed.
  function keep(calendars) {
    const uids = [...new Set(calendars.map((c) => c.desktopSource))].sort();
    const key = JSON.stringify(uids);
    if (key === keptUids) return;
    keptUids = key;
    invoke('keep_desktop_calendars', { uids }).catch((error) => {
      keptUids = '';
      console.error('Calendari del desktop non aggiornati', error);
    });
  }

  return { read, keep };
}
