// The row of character buttons of a calendar: the entry's character is the
// selected one; a click selects another and tells `onPick(id)`.
import { element } from '../dom.js';
import { characterIds, characters } from '../settings-io.js';

export function buildCharPicker(selected, onPick) {
  const buttons = characterIds.map((id) => {
    const button = element('button', {
      type: 'button',
      className: id === selected ? 'char-mini selected' : 'char-mini',
      title: characters[id].label,
      textContent: characters[id].emoji,
    });
    button.dataset.char = id;
    return button;
  });
  for (const button of buttons) {
    button.addEventListener('click', () => {
      for (const other of buttons) other.classList.toggle('selected', other === button);
      onPick(button.dataset.char);
    });
  }
  return element('div', { className: 'char-picker' }, buttons);
}
