// The series the user asked never to be reminded of, listed in the settings
// window, each with "Ripristina". Restoring acts at once on the stored record
// (silenced-series.js), as silencing from the tray does; the list follows
// every "settings-changed" that carries one, so that Salva writes it back as
// it stands.
import { listen } from '../bridge.js';
import { element } from '../dom.js';
import { restoreSeries, silencedSeries } from '../silenced-series.js';

const byId = (id) => document.getElementById(id);

// `calendarName(id)` names a calendar of the form, or gives '' for none.
export function createSilencedPanel(calendarName) {
  // As the stored record has it: undefined while it has none.
  let list;

  function seriesLine(series) {
    const name = calendarName(series.calendar);
    const text = element('span', {
      className: 'meeting-text',
      textContent: `«${series.title}»${name ? ` — ${name}` : ''}`,
      title: series.title,
    });
    const restore = element('button', { type: 'button', className: 'secondary small', textContent: 'Ripristina' });
    restore.addEventListener('click', () => {
      restore.disabled = true;
      restoreSeries(series).catch((error) => {
        restore.disabled = false;
        console.error('Ripristino serie fallito', error);
      });
    });
    return element('li', {}, [text, restore]);
  }

  function render() {
    const shown = list ?? [];
    byId('silenced').hidden = shown.length === 0;
    byId('silenced-series').replaceChildren(...shown.map(seriesLine));
  }

  // Shows the list of a loaded settings record.
  function show(record) {
    list = record.silencedSeries === undefined ? undefined : silencedSeries(record);
    render();
  }

  return {
    show,
    // The list to save with the form: undefined when the record had none.
    get stored() {
      return list;
    },
    // From now on, follows the stored list.
    async follow() {
      await listen('settings-changed', ({ payload }) => {
        if (Array.isArray(payload?.silencedSeries)) show(payload);
      });
    },
  };
}
