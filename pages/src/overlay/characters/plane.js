// The plane: the company's propeller plane tows a banner across the upper
// screen, leaving contrail puffs; for the final alarm it hovers at the top
// centre while an orange boarding pass drops onto the screen.
import { element } from '../../dom.js';
import { easeOutCubic, minutesLabel } from '../widgets.js';
import { playChime, playPropeller } from '../sounds.js';
import { Character, banner, pose, translate, screenSize } from './kit.js';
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

export class PlaneCharacter extends Character {
  static timing = { crossingMs: CROSSING_MS, pauseMs: HOVER_PAUSE_MS, arrivalMs: ARRIVAL_MS, alarmMs: ALARM_TIMEOUT_MS };

  fly(stage, dim, request, handlers) {
    if (request.stage === 'abduction') return this.boarding(stage, dim, request, handlers);
    return this.crossing(stage, request, handlers, request.stage === 'hover');
  }

  // The sprite (nose to the left) and, with a banner, the rope and the banner behind it.
  buildConvoy(request, withBanner) {
    const { event } = request;
    const sprite = element('img', { className: 'plane-sprite', src: PLANE_IMAGE, alt: '', draggable: false });
    const towed = withBanner
      ? [element('div', { className: 'plane-rope' }), banner('plane-banner', event.title, minutesLabel(event.start, this.clock.now()))]
      : [];
    return element('div', { className: 'plane-convoy clickable' }, [sprite, ...towed]);
  }

  // Puffs paint under the convoy: the banner, towed through the puffs the
  // tail left behind, stays readable.
  spawnPuff(stage, x, y, convoy) {
    this.spawnEffect(stage, element('span', { className: 'contrail' }), x, y, PUFF_LIFE_MS, convoy);
  }

  crossing(stage, request, handlers, hover) {
    const convoy = this.buildConvoy(request, true);
    // The path is fixed at the start: a resize during the flight does not
    // move it. Puffs already made fade out on their own timers.
    const baseY = screenSize(stage).height * 0.14;
    let lastPuff = 0;
    return this.crossScreen({ stage, request, handlers }, {
      body: convoy,
      sound: playPropeller,
      from: screenSize(stage).width + 80,
      to: -960,
      duration: CROSSING_MS,
      pause: hover ? HOVER_PAUSE_MS : 0,
      frame: (x, t, paused) => {
        convoy.classList.toggle('pulsing', paused);
        const wave = Math.sin(t / 480);
        const y = baseY + wave * 14;
        convoy.style.transform = pose(x, y, wave * 2.5);
        if (t - lastPuff > CROSSING_PUFF_MS) {
          lastPuff = t;
          this.spawnPuff(stage, x + TAIL_X_PX, y + TAIL_Y_PX, convoy);
        }
      },
    });
  }

  boarding(stage, dim, request, handlers) {
    return this.flight({ stage, dim, request, handlers }, (f) => {
      const { width, height } = screenSize(stage);
      const startX = width + 80;
      const hoverX = width / 2 - PLANE_WIDTH_PX / 2;
      const hoverY = height * 0.1;
      // The plane takes clicks like every clickable element, but they do
      // nothing here. The last puffs fade out on their own timers.
      const convoy = this.buildConvoy(request, false);
      convoy.style.transform = translate(startX, hoverY);
      f.show(convoy);
      if (request.soundEnabled === true) playPropeller();

      const alarm = f.alarm({
        theme: 'orange',
        label: '🎫 IMBARCO IMMEDIATO — GATE 2',
        joinWith: '✈️ Sali a bordo',
        dismissText: 'Perdi il volo',
        timeoutMs: ALARM_TIMEOUT_MS,
      });
      alarm.element.classList.add('card-drop'); // drops in once instead of floating
      alarm.element.style.left = '50%';
      alarm.element.style.top = '32%';

      let boarded = false;
      f.loop((t) => {
        if (t < ARRIVAL_MS) {
          const x = startX + (hoverX - startX) * easeOutCubic(t / ARRIVAL_MS);
          convoy.style.transform = translate(x, hoverY); // level, no bobbing
          return;
        }
        if (!boarded) {
          boarded = true;
          alarm.raise();
          if (request.soundEnabled === true) playChime();
          // Puffs stay at the hovering plane's tail while the plane bobs.
          const tailX = hoverX + PLANE_WIDTH_PX - 10;
          f.every(BOARDING_PUFF_MS, () => this.spawnPuff(stage, tailX, hoverY + TAIL_Y_PX, convoy));
        }
        const wave = Math.sin(t / 420);
        convoy.style.transform = pose(hoverX, hoverY + wave * 7, wave * 2);
      });
    });
  }
}
