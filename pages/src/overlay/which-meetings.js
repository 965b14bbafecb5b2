// Which meetings the overlay lists (tray, settings window, the train's
// wagons, a card's others at the same time) and which it reminds of. An
// all-day event (a birthday, a holiday, a day off) is no call: neither; a
// silenced series: neither; with "only meetings with a link" on, a meeting
// without one is listed but flies nothing.
import { isSilenced } from '../silenced-series.js';

export const isListed = (event, settings) => event.allDay !== true && !isSilenced(settings, event);

// Only `true` turns the setting on: the record keeps whatever type was stored.
export const remindsOf = (event, settings) =>
  isListed(event, settings) && (settings.onlyWithLink !== true || Boolean(event.link));
