// The UFO: a saucer towing a banner across the top of the screen, or, for
// the final alarm, hovering at the top centre with a beam and an alert card.
import { createAlertCard, easeOutCubic, minutesLabel, showDim } from '../widgets.js';
import { playBeamHum, playUfoWarble } from '../sounds.js';
import { bannerTexts, crossingLoop, element, flightEnding, frameLoop, joinText, removeAlarm, speedOf, translate } from './kit.js';
import './ufo.css';

export const CROSSING_MS = 9000; // one crossing at speed factor 1
export const HOVER_PAUSE_MS = 2800; // standing still at mid-path in a "hover"
export const ARRIVAL_MS = 2000; // the saucer's glide into the final alarm
export const ALARM_TIMEOUT_MS = 120000; // an unanswered alarm ends by itself
export const SAUCER_PX = 96; // font size of the alarm's saucer (line height 1)

const SAUCER = '🛸';

export class UfoCharacter {
  fly(stage, dim, request, handlers) {
    if (request.stage === 'abduction') return this.abduction(stage, dim, request, handlers);
    return this.crossing(stage, request, handlers, request.stage === 'hover');
  }

  // Saucer, rope and banner in one clickable row; the minutes are written
  // once and not updated during the crossing.
  buildConvoy(request) {
    const { event } = request;
    const convoy = element('div', 'convoy clickable');
    const banner = bannerTexts(element('div', 'banner'), event.title, minutesLabel(event.start));
    convoy.append(element('div', 'ufo', SAUCER), element('div', 'rope'), banner);
    return convoy;
  }

  crossing(stage, request, handlers, hover) {
    return new Promise((resolve) => {
      const convoy = this.buildConvoy(request);
      // The path is fixed at the start: a resize during the flight does not move it.
      const startX = window.innerWidth + 80;
      const endX = -780;
      const baseY = window.innerHeight * 0.16;
      convoy.style.transform = translate(startX, baseY);
      stage.append(convoy);
      if (request.soundEnabled === true) playUfoWarble();

      let stopLoop = () => {};
      const { end, join } = flightEnding(resolve, handlers, request.event.link, () => {
        stopLoop();
        convoy.remove();
      });
      convoy.addEventListener('click', join);

      const path = { from: startX, to: endX, duration: CROSSING_MS * speedOf(request), pause: hover ? HOVER_PAUSE_MS : 0 };
      const frame = (x, e, paused) => {
        convoy.classList.toggle('pulsing', paused);
        convoy.style.transform = translate(x, baseY + Math.sin(e / 420) * 16);
      };
      stopLoop = crossingLoop(path, frame, end);
    });
  }

  abduction(stage, dim, request, handlers) {
    return new Promise((resolve) => {
      const { event } = request;
      const saucer = element('div', 'ufo ufo-abduct', SAUCER);
      const beam = element('div', 'beam');
      let stopLoop = () => {};
      let autoEnd = null;
      const { end, join } = flightEnding(resolve, handlers, event.link, () => {
        stopLoop();
        clearTimeout(autoEnd);
        removeAlarm(card, dim);
        saucer.remove();
        beam.remove();
      });
      const card = createAlertCard({
        event,
        label: '⚠️ SEI RICHIESTO A BORDO',
        joinText: joinText(event, '🛸 Entra nel Meet'),
        dismissText: 'Ignora',
        onJoin: join,
        onDismiss: end,
      });

      const width = window.innerWidth;
      const height = window.innerHeight;
      const startX = width + 80;
      const targetX = width / 2 - SAUCER_PX / 2;
      const y = height * 0.12;
      saucer.style.transform = translate(startX, y);
      stage.append(saucer);
      if (request.soundEnabled === true) playBeamHum();

      let alarmShown = false;
      const showAlarm = () => {
        alarmShown = true;
        showDim(dim);
        const beamHeight = height * 0.46;
        beam.style.left = `${width / 2 - 130}px`;
        beam.style.top = `${y + 78}px`; // 18 px above the saucer's bottom
        beam.style.height = `${beamHeight}px`;
        stage.append(beam);
        card.element.style.left = `${width / 2}px`;
        card.element.style.top = `${y + 56 + beamHeight}px`; // 22 px above the beam's foot
        stage.append(card.element);
        autoEnd = setTimeout(end, ALARM_TIMEOUT_MS); // opens nothing
      };

      stopLoop = frameLoop((e) => {
        if (e < ARRIVAL_MS) {
          const x = startX + (targetX - startX) * easeOutCubic(e / ARRIVAL_MS);
          saucer.style.transform = translate(x, y);
        } else {
          if (!alarmShown) showAlarm();
          saucer.style.transform = translate(targetX, y + Math.sin(e / 380) * 8);
        }
      });
    });
  }
}
