// The series the user asked never to be reminded of, kept in the settings
// record as `silencedSeries`: [{ uid, calendar, title }], the series' UID,
// the id of the calendar it comes from, and its title to show in the list.
// Silencing and restoring act at once on the stored record (not on the
// settings form), from the tray, the overlay page or the settings window.
import { emit } from './bridge.js';
import { loadSettings, saveSettings } from './settings-io.js';

const isText = (value) => typeof value === 'string';

// Whether `entry` can name a series: a UID and a calendar that are texts, the
// UID not empty (an event without UID belongs to no series).
const namesASeries = (entry) =>
  entry !== null && typeof entry === 'object' && isText(entry.uid) && entry.uid !== '' && isText(entry.calendar);

export const sameSeries = (a, b) => a.uid === b.uid && a.calendar === b.calendar;

// The series of a listed meeting (tagged with its calendar's id), or null
// for one without UID.
export function seriesOf(event) {
  const series = { uid: event?.uid, calendar: event?.calendar, title: isText(event?.title) ? event.title : '' };
  return namesASeries(series) ? series : null;
}

// The silenced series of a settings record; entries that name no series
// (a hand-edited file) are passed over, and a title that is no text reads "".
export function silencedSeries(settings) {
  const list = Array.isArray(settings?.silencedSeries) ? settings.silencedSeries : [];
  return list.filter(namesASeries).map(({ uid, calendar, title }) => ({ uid, calendar, title: isText(title) ? title : '' }));
}

export function isSilenced(settings, event) {
  const series = seriesOf(event);
  return series !== null && silencedSeries(settings).some((s) => sameSeries(s, series));
}

// The list with `series` added (once) or taken out.
export const withSeries = (list, series) => [...list.filter((s) => !sameSeries(s, series)), series];
export const withoutSeries = (list, series) => list.filter((s) => !sameSeries(s, series));

// Changes the stored list with `change(list)`, saves, and tells every page
// ("settings-changed", with the new list as `silencedSeries`), so that the
// overlay drops or takes back the series' meetings and the settings window
// redraws its list. Everything else in the stored record stays as it is.
export async function changeSilencedSeries(change) {
  const record = await loadSettings();
  const list = change(silencedSeries(record));
  await saveSettings({ ...record, silencedSeries: list });
  await emit('settings-changed', { silencedSeries: list });
}

export const silenceSeries = (series) => changeSilencedSeries((list) => withSeries(list, series));
export const restoreSeries = (series) => changeSilencedSeries((list) => withoutSeries(list, series));
