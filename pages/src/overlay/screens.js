// A flight on every monitor. The host fits the overlay over all of them and
// tells where each lies in the window; each monitor gets a layer of its own
// at that rectangle, holding its dim layer and its stage. The layer is the
// containing block of everything fixed inside it and clips it, so that a
// character crosses its monitor as it would cross a single screen and never
// shows on the monitor beside it.
import { element } from '../dom.js';
import { addStars } from './widgets.js';

// Layers for `screens` ({x, y, w, h, primary}, CSS pixels of the window),
// added to `container`: [{layer, dim, stage, sound}]. Sound plays on the
// primary monitor's flight alone (the first monitor's when none is primary).
export function addScreenLayers(container, screens) {
  const primary = Math.max(0, screens.findIndex((screen) => screen.primary === true));
  return screens.map((screen, index) => {
    const dim = addStars(element('div', { className: 'screen-dim screen-layer' }));
    const stage = element('div', { className: 'screen-stage screen-layer' });
    const layer = element('div', { className: 'screen screen-layer' }, [dim, stage]);
    const size = { width: `${screen.w}px`, height: `${screen.h}px` };
    Object.assign(layer.style, { left: `${screen.x}px`, top: `${screen.y}px`, ...size });
    Object.assign(stage.style, size);
    container.append(layer);
    return { layer, dim, stage, sound: index === primary };
  });
}

// The window's size that holds every screen.
export function screensExtent(screens) {
  return {
    width: Math.max(...screens.map((s) => s.x + s.w)),
    height: Math.max(...screens.map((s) => s.y + s.h)),
  };
}

// The part of `box` (a DOMRect of the viewport) on the monitor of the layer
// that holds `node`, or the whole box outside such a layer; null when
// nothing of it is on that monitor. A clickable element clipped away must
// not take the clicks of the monitor beside it.
export function visiblePart(node, box) {
  const layer = node.closest('.screen');
  if (!layer) return { x: box.left, y: box.top, w: box.width, h: box.height };
  const clip = layer.getBoundingClientRect();
  const left = Math.max(box.left, clip.left);
  const top = Math.max(box.top, clip.top);
  const right = Math.min(box.right, clip.right);
  const bottom = Math.min(box.bottom, clip.bottom);
  if (right <= left || bottom <= top) return null;
  return { x: left, y: top, w: right - left, h: bottom - top };
}
