// A calendar's row in the list. Its controls write every change into the
// entry at once; removing the calendar, verifying its address and flying its
// character go through `actions`, which the page may give.
import { element } from '../dom.js';
import { characters } from '../settings-io.js';
import { buildCharPicker } from './char-picker.js';
import { requestDemoFlight } from './demo-request.js';
import { verifyCalendar } from './feed-check.js';
import { asText } from './text.js';

const URL_PLACEHOLDER = 'https://calendar.google.com/calendar/ical/…/private-…/basic.ics';
// Shown for a stored character this version does not know; the overlay
// flies the UFO for such an id, so the test button shows the UFO.
const UNKNOWN_CHARACTER_EMOJI = characters.ufo.emoji;

const knownCharacter = (id) => (Object.hasOwn(characters, id) ? characters[id] : null);
export const testButtonText = (id) => `Prova ${knownCharacter(id)?.emoji ?? UNKNOWN_CHARACTER_EMOJI}`;

// What the row does for an action the page does not give: Verifica checks the
// address on the browser's clock, the test button flies the entry's
// character, and remove takes the row out of its list: the list of entries
// is the page's to change.
const rowOwnActions = {
  onRemove: (entry, row) => row.remove(),
  onVerify: (entry, verifyButton, resultLine) => verifyCalendar(entry, verifyButton, resultLine),
  onTest: (entry) => requestDemoFlight({ character: entry.character }),
};

// `actions`, each optional: onRemove(entry, row), onVerify(entry,
// verifyButton, resultLine) and onTest(entry).
export function buildCalendarRow(entry, actions = {}) {
  const { onRemove, onVerify, onTest } = { ...rowOwnActions, ...actions };
  const enabled = element('input', {
    type: 'checkbox',
    className: 'cal-enabled',
    title: 'Attivo',
    checked: Boolean(entry.enabled),
  });
  const name = element('input', {
    type: 'text',
    className: 'cal-name',
    placeholder: 'Nome (es. Lavoro)',
    value: asText(entry.name),
  });
  const remove = element('button', {
    type: 'button',
    className: 'icon-button cal-remove',
    title: 'Rimuovi calendario',
    textContent: '🗑️',
  });
  const url = element('input', {
    type: 'url',
    className: 'cal-url',
    placeholder: URL_PLACEHOLDER,
    value: asText(entry.icalUrl),
  });
  url.setAttribute('spellcheck', 'false');
  // Whose calendar it is, when neither its address nor the feed tells.
  const owner = element('input', {
    type: 'text',
    className: 'cal-owner',
    placeholder: 'La tua e-mail (per ignorare gli inviti rifiutati)',
    value: asText(entry.ownerEmail),
  });
  owner.setAttribute('spellcheck', 'false');
  owner.setAttribute('inputmode', 'email');
  const verify = element('button', {
    type: 'button',
    className: 'secondary small cal-verify',
    textContent: 'Verifica',
  });
  const test = element('button', {
    type: 'button',
    className: 'secondary small cal-test',
    textContent: testButtonText(entry.character),
  });
  const result = element('span', { className: 'hint cal-result' });
  // Filled by showStaleWarning while the calendar cannot be read.
  const stale = element('p', { className: 'cal-stale', hidden: true });

  enabled.addEventListener('change', () => {
    entry.enabled = enabled.checked;
  });
  name.addEventListener('input', () => {
    entry.name = name.value;
  });
  url.addEventListener('input', () => {
    entry.icalUrl = url.value.trim();
  });
  owner.addEventListener('input', () => {
    entry.ownerEmail = owner.value.trim();
  });
  const charPicker = buildCharPicker(entry.character, (id) => {
    entry.character = id;
    test.textContent = testButtonText(id);
    result.textContent = characters[id].hint;
  });
  remove.addEventListener('click', () => onRemove(entry, remove.closest('.calendar-row')));
  verify.addEventListener('click', () => onVerify(entry, verify, result));
  test.addEventListener('click', () => onTest(entry));

  const row = element('div', { className: 'calendar-row' }, [
    element('div', { className: 'calendar-row-top' }, [
      enabled,
      name,
      charPicker,
      remove,
    ]),
    url,
    owner,
    element('div', { className: 'inline-row' }, [verify, test, result]),
    stale,
  ]);
  row.dataset.calendarId = asText(entry.id);
  return row;
}

// Shows in `row` the warning of its calendar (as the overlay tells it:
// { line, reason }), or nothing for null.
export function showStaleWarning(row, warning) {
  const stale = row.querySelector('.cal-stale');
  stale.hidden = !warning;
  stale.textContent = warning ? `${warning.line} — ${warning.reason}` : '';
}
