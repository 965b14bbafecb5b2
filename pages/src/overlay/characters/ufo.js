// The UFO: a saucer towing a banner across the top of the screen, or, for
// the final alarm, hovering at the top centre with a beam and an alert card.
import { element } from '../../dom.js';
import { easeOutCubic, minutesLabel } from '../widgets.js';
import { playBeamHum, playUfoWarble } from '../sounds.js';
import { Character, banner, translate, screenSize } from './kit.js';
import './ufo.css';
import { joinWithEmoji } from '../join-label.js';

export const CROSSING_MS = 9000; // one crossing at speed factor 1
export const HOVER_PAUSE_MS = 2800; // standing still at mid-path in a "hover"
export const ARRIVAL_MS = 2000; // the saucer's glide into the final alarm
export const ALARM_TIMEOUT_MS = 120000; // an unanswered alarm ends by itself
export const SAUCER_PX = 96; // font size of the alarm's saucer (line height 1)
const CROSSING_BAND_MARGIN_PX = 60;

const SAUCER = '🛸';

export class UfoCharacter extends Character {
  static timing = { crossingMs: CROSSING_MS, pauseMs: HOVER_PAUSE_MS, arrivalMs: ARRIVAL_MS, alarmMs: ALARM_TIMEOUT_MS };

  // Room a crossing needs above and below its first frame: 16 px of bobbing,
  // and the pulsing banner's glow, which reaches about 30 px above and below
  // the saucer's box. The view's band, and so every frame, is a third smaller
  // than with the default margin.
  bandMarginPx = CROSSING_BAND_MARGIN_PX;

  fly(stage, dim, request, handlers) {
    if (request.stage === 'abduction') return this.abduction(stage, dim, request, handlers);
    return this.crossing(stage, request, handlers, request.stage === 'hover');
  }

  // Saucer, rope and banner in one clickable row; the minutes are written
  // once and not updated during the crossing.
  buildConvoy(request) {
    const { event } = request;
    return element('div', { className: 'convoy clickable' }, [
      element('div', { className: 'ufo', textContent: SAUCER }),
      element('div', { className: 'rope' }),
      banner('banner', event.title, minutesLabel(event.start, this.clock.now())),
    ]);
  }

  crossing(stage, request, handlers, hover) {
    const convoy = this.buildConvoy(request);
    // The path is fixed at the start: a resize during the flight does not move it.
    const baseY = screenSize(stage).height * 0.16;
    return this.crossScreen({ stage, request, handlers }, {
      body: convoy,
      sound: playUfoWarble,
      from: screenSize(stage).width + 80,
      to: -780,
      duration: CROSSING_MS,
      pause: hover ? HOVER_PAUSE_MS : 0,
      frame: (x, e, paused) => {
        convoy.classList.toggle('pulsing', paused);
        convoy.style.transform = translate(x, baseY + Math.sin(e / 420) * 16);
      },
    });
  }

  abduction(stage, dim, request, handlers) {
    return this.flight({ stage, dim, request, handlers }, (f) => {
      const saucer = element('div', { className: 'ufo ufo-abduct', textContent: SAUCER });
      const beam = element('div', { className: 'beam' });
      const alarm = f.alarm({
        label: '⚠️ SEI RICHIESTO A BORDO',
        joinWith: joinWithEmoji('🛸'),
        dismissText: 'Ignora',
        timeoutMs: ALARM_TIMEOUT_MS,
      });

      const { width, height } = screenSize(stage);
      const startX = width + 80;
      const targetX = width / 2 - SAUCER_PX / 2;
      const y = height * 0.12;
      saucer.style.transform = translate(startX, y);
      f.show(saucer);
      if (request.soundEnabled === true) playBeamHum();

      let alarmShown = false;
      const showAlarm = () => {
        alarmShown = true;
        const beamHeight = height * 0.46;
        beam.style.left = `${width / 2 - 130}px`;
        beam.style.top = `${y + 78}px`; // 18 px above the saucer's bottom
        beam.style.height = `${beamHeight}px`;
        f.show(beam);
        alarm.element.style.left = `${width / 2}px`;
        alarm.element.style.top = `${y + 56 + beamHeight}px`; // 22 px above the beam's foot
        alarm.raise();
      };

      f.loop((e) => {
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
