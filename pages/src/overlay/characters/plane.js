// The plane: the company's propeller plane tows a banner across the upper
// screen, leaving contrail puffs; for the final alarm it hovers at the top
// centre while an orange boarding pass drops onto the screen.
import { createAlertCard, easeOutCubic, minutesLabel, showDim } from '../widgets.js';
import { playChime, playPropeller } from '../sounds.js';
import { bannerTexts, crossingLoop, element, flightEnding, frameLoop, joinText, removeAlarm, spawnEffect, speedOf, translate } from './kit.js';
import './plane.css';

export const CROSSING_MS = 9500; // one crossing at speed factor 1
export const HOVER_PAUSE_MS = 2800; // standing at mid-path in a "hover", not scaled
export const ARRIVAL_MS = 2200; // boarding: the plane flying in
export const ALARM_TIMEOUT_MS = 120000; // an unanswered boarding pass ends by itself
export const PLANE_WIDTH_PX = 170;
export const CROSSING_PUFF_MS = 260; // a puff when more than this has passed since the last
export const BOARDING_PUFF_MS = 420;
export const PUFF_LIFE_MS = 1500;
export const PLANE_IMAGE = '/characters/plane-zevo.png';
const TAIL_X_PX = 150; // the tail, from the sprite's left edge
const TAIL_Y_PX = 46;

const pose = (x, y, degrees) => `${translate(x, y)} rotate(${degrees}deg)`;

export class PlaneCharacter {
  fly(stage, dim, request, handlers) {
    if (request.stage === 'abduction') return this.boarding(stage, dim, request, handlers);
    return this.crossing(stage, request, handlers, request.stage === 'hover');
  }

  // The sprite (nose to the left) and, with a banner, the rope and the banner behind it.
  buildConvoy(request, withBanner) {
    const { event } = request;
    const convoy = element('div', 'plane-convoy clickable');
    const sprite = element('img', 'plane-sprite');
    sprite.src = PLANE_IMAGE;
    sprite.alt = '';
    sprite.draggable = false;
    convoy.append(sprite);
    if (withBanner) {
      const banner = bannerTexts(element('div', 'plane-banner'), event.title, minutesLabel(event.start));
      convoy.append(element('div', 'plane-rope'), banner);
    }
    return convoy;
  }

  spawnPuff(stage, x, y) {
    spawnEffect(stage, element('span', 'contrail'), x, y, PUFF_LIFE_MS);
  }

  crossing(stage, request, handlers, hover) {
    return new Promise((resolve) => {
      const convoy = this.buildConvoy(request, true);
      // The path is fixed at the start: a resize during the flight does not move it.
      const startX = window.innerWidth + 80;
      const endX = -960;
      const baseY = window.innerHeight * 0.14;
      convoy.style.transform = pose(startX, baseY, 0);
      stage.append(convoy);
      if (request.soundEnabled === true) playPropeller();

      let stopLoop = () => {};
      const { end, join } = flightEnding(resolve, handlers, request.event.link, () => {
        stopLoop();
        convoy.remove(); // puffs already made fade out on their own timers
      });
      convoy.addEventListener('click', join);

      const path = { from: startX, to: endX, duration: CROSSING_MS * speedOf(request), pause: hover ? HOVER_PAUSE_MS : 0 };
      let lastPuff = 0;
      const frame = (x, t, paused) => {
        convoy.classList.toggle('pulsing', paused);
        const wave = Math.sin(t / 480);
        const y = baseY + wave * 14;
        convoy.style.transform = pose(x, y, wave * 2.5);
        if (t - lastPuff > CROSSING_PUFF_MS) {
          lastPuff = t;
          this.spawnPuff(stage, x + TAIL_X_PX, y + TAIL_Y_PX);
        }
      };
      stopLoop = crossingLoop(path, frame, end);
    });
  }

  boarding(stage, dim, request, handlers) {
    return new Promise((resolve) => {
      const { event } = request;
      const width = window.innerWidth;
      const startX = width + 80;
      const hoverX = width / 2 - PLANE_WIDTH_PX / 2;
      const hoverY = window.innerHeight * 0.1;
      // The plane takes clicks like every clickable element, but they do nothing here.
      const convoy = this.buildConvoy(request, false);
      convoy.style.transform = translate(startX, hoverY);
      stage.append(convoy);
      if (request.soundEnabled === true) playPropeller();

      let stopLoop = () => {};
      let puffs = null;
      let autoEnd = null;
      const { end, join } = flightEnding(resolve, handlers, event.link, () => {
        stopLoop();
        clearTimeout(autoEnd);
        clearInterval(puffs);
        removeAlarm(card, dim);
        convoy.remove(); // the last puffs fade out on their own timers
      });
      const card = createAlertCard({
        event,
        theme: 'orange',
        label: '🎫 IMBARCO IMMEDIATO — GATE 2',
        joinText: joinText(event, '✈️ Sali a bordo'),
        dismissText: 'Perdi il volo',
        onJoin: join,
        onDismiss: end,
      });
      card.element.classList.add('card-drop'); // drops in once instead of floating
      card.element.style.left = '50%';
      card.element.style.top = '32%';

      let boarded = false;
      stopLoop = frameLoop((t) => {
        if (t < ARRIVAL_MS) {
          const x = startX + (hoverX - startX) * easeOutCubic(t / ARRIVAL_MS);
          convoy.style.transform = translate(x, hoverY); // level, no bobbing
          return;
        }
        if (!boarded) {
          boarded = true;
          showDim(dim, 'orange');
          stage.append(card.element);
          if (request.soundEnabled === true) playChime();
          // Puffs stay at the hovering plane's tail while the plane bobs.
          const tailX = hoverX + PLANE_WIDTH_PX - 10;
          puffs = setInterval(() => this.spawnPuff(stage, tailX, hoverY + TAIL_Y_PX), BOARDING_PUFF_MS);
          autoEnd = setTimeout(end, ALARM_TIMEOUT_MS); // opens nothing
        }
        const wave = Math.sin(t / 420);
        convoy.style.transform = pose(hoverX, hoverY + wave * 7, wave * 2);
      });
    });
  }
}
