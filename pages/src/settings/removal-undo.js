// "Calendario rimosso — Annulla": for 10 s after a calendar's bin, the
// calendar can be put back. One removal is offered at a time: a newer one
// replaces the offer (the older stays removed, as the user asked).
import { element } from '../dom.js';

export const UNDO_MS = 10000;

// `bar` is the element that shows the offer; `restore(removal)` puts the
// removed calendar back. The offer goes after UNDO_MS on `clock`.
export function createRemovalUndo({ bar, clock, restore }) {
  let pending = null;
  let timer = null;

  function close() {
    clock.clearTimeout(timer);
    pending = null;
    bar.replaceChildren();
    bar.hidden = true;
  }

  function offer(removal) {
    close();
    pending = removal;
    const undo = element('button', { type: 'button', className: 'secondary small undo', textContent: 'Annulla' });
    undo.addEventListener('click', () => {
      const removed = pending;
      close();
      if (removed) restore(removed);
    });
    bar.append(element('span', { textContent: 'Calendario rimosso — ' }), undo);
    bar.hidden = false;
    timer = clock.setTimeout(close, UNDO_MS);
    // The bin's row is gone; the keyboard goes to the offer.
    undo.focus();
  }

  close();
  return { offer };
}
