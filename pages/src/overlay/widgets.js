// The pieces every character shares: the two countdown texts, the easing
// curve of arrivals, the final-alarm card and the dim layer behind it. The
// countdowns count from `now`, the reading of the caller's clock when given,
// else of the browser's.
import { browserClock } from '../clock.js';
import { element } from '../dom.js';
import './widgets.css';

// The colour themes of the card and of the dim layer; without one, both keep
// the base green look.
export const cardThemes = Object.freeze(['amber', 'rose', 'teal', 'orange']);

// Math.round rounds halves towards positive infinity, which is what both
// countdowns want (1.5 minutes reads "tra 2 min").

// Minutes left until `start`, as the crossing banners show them.
export function minutesLabel(start, now = browserClock.now()) {
  const m = Math.round((start - now) / 60000);
  if (m <= 0) return 'ORA!';
  if (m === 1) return 'tra 1 minuto';
  return `tra ${m} min`;
}

// Time left until `start` as "m:ss", minutes unbounded ("60:00" for an hour).
export function clockLabel(start, now = browserClock.now()) {
  const s = Math.round((start - now) / 1000);
  if (s <= 0) return 'IN CORSO!';
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// Starts fast and slows to a stop at t = 1.
export function easeOutCubic(t) {
  return 1 - (1 - t) ** 3;
}

function button(className, text, onClick) {
  const b = element('button', { type: 'button', className, textContent: text });
  b.addEventListener('click', () => onClick?.());
  return b;
}

const ALSO_NAMED = 3;

// "Alla stessa ora anche «A»", "… «A» e «B»", "… «A», «B», «C» e altre 2".
export function alsoStartingText(events) {
  const names = events.slice(0, ALSO_NAMED).map((e) => `«${e.title}»`);
  const more = events.length - names.length;
  if (more > 0) names.push(more === 1 ? 'un’altra' : `altre ${more}`);
  const list = names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} e ${names.at(-1)}`;
  return `Alla stessa ora anche ${list}`;
}

// The final-alarm card. The caller places `element` (style left = its
// horizontal centre, top = its top edge), adds it to the stage, and at the
// end of the flight calls `dispose` and removes it. The countdown refreshes
// every 500 ms of `clock` (the browser's unless given) from creation on, also
// before the card is in the page, so it is already right when it appears.
// With `onSnooze`, a third button (`snoozeText`) follows the dismiss button.
// With `alsoStarting` (event records), a line under the title names the
// other meetings that start at the same time, so that none goes unseen.
export function createAlertCard({
  event,
  theme,
  label,
  joinText,
  dismissText,
  noFloat,
  onJoin,
  onDismiss,
  snoozeText,
  onSnooze,
  alsoStarting = [],
  clock = browserClock,
}) {
  const countdown = () => clockLabel(event.start, clock.now());
  const count = element('div', { className: 'card-count', textContent: countdown() });
  const buttons = [button('join', joinText, onJoin), button('dismiss', dismissText, onDismiss)];
  if (onSnooze) buttons.push(button('snooze', snoozeText, onSnooze));
  const card = element('div', { className: 'abduct-card clickable' }, [
    element('div', { className: 'card-label', textContent: label }),
    element('div', { className: 'card-title', textContent: event.title }),
    ...(alsoStarting.length > 0 ? [element('div', { className: 'card-also', textContent: alsoStartingText(alsoStarting) })] : []),
    count,
    element('div', { className: 'card-buttons' }, buttons),
  ]);
  if (theme) card.classList.add(`theme-${theme}`);
  if (noFloat) card.classList.add('no-float');

  const timer = clock.setInterval(() => {
    count.textContent = countdown();
  }, 500);
  return { element: card, dispose: () => clock.clearInterval(timer) };
}

// The dim layer's eight stars (placed and drawn by widgets.css), added to
// `dim`, which is returned.
const STAR_COUNT = 8;
export function addStars(dim) {
  for (let i = 0; i < STAR_COUNT; i += 1) dim.append(element('span', { className: 'dim-star' }));
  return dim;
}

// The dim layer: `on` fades it in; a theme class swaps its glow. Both go
// together on hide, so the fade-out shows the base green glow.
export function showDim(dim, theme) {
  dim.classList.add('on');
  if (theme) dim.classList.add(`theme-${theme}`);
}

export function hideDim(dim) {
  dim.classList.remove('on', ...cardThemes.map((t) => `theme-${t}`));
}
