// The train: a steam train running along the bottom of the screen on rails
// that fade in for it, its wagons labelled with the next meetings; or, for
// the final alarm, pulling into a station with an amber departure card.
import { element } from '../../dom.js';
import { clockTime } from '../day-agenda.js';
import { easeOutCubic, minutesLabel } from '../widgets.js';
import { playChime, playTrainWhistle } from '../sounds.js';
import { Character, banner, translate, screenSize } from './kit.js';
import './train.css';

export const CROSSING_MS = 10000; // one crossing at speed factor 1
export const HOVER_PAUSE_MS = 3000; // standing at mid-path in a "hover"
export const ARRIVAL_MS = 2200; // pulling into the station
export const ALARM_TIMEOUT_MS = 120000; // an unanswered departure card ends by itself
export const MAX_WAGONS = 3;
export const LOCO_WIDTH_PX = 640; // nominal width of the locomotive with its banner
export const WAGON_WIDTH_PX = 150; // nominal width of one wagon
export const WAGON_TITLE_MAX = 14; // UTF-16 code units of a title in a wagon label
export const STEAM_EVERY_MS = 700;
export const STEAM_LIFE_MS = 1700;
const BASE_FROM_BOTTOM_PX = 190; // the train's top edge above the window's bottom
const RAILS_BELOW_PX = 118; // the rails below the train's top edge

// A title cut to WAGON_TITLE_MAX code units: 13 and "…" when longer. A cut
// that would split a surrogate pair falls before that character instead.
export function wagonTitle(title) {
  if (title.length <= WAGON_TITLE_MAX) return title;
  let cut = WAGON_TITLE_MAX - 1;
  const last = title.charCodeAt(cut - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut -= 1;
  return `${title.slice(0, cut)}…`;
}

// "09:05 Review sprint": the meeting's start, 24-hour clock, and its short title.
export function wagonLabel(event) {
  return `${clockTime(event.start)} ${wagonTitle(event.title)}`;
}

const wagonsOf = (request) => (request.agenda ?? []).slice(0, MAX_WAGONS);

export class TrainCharacter extends Character {
  static timing = { crossingMs: CROSSING_MS, pauseMs: HOVER_PAUSE_MS, arrivalMs: ARRIVAL_MS, alarmMs: ALARM_TIMEOUT_MS };

  fly(stage, dim, request, handlers) {
    if (request.stage === 'abduction') return this.station(stage, dim, request, handlers);
    return this.crossing(stage, request, handlers, request.stage === 'hover');
  }

  // The banner above the locomotive and up to three wagons, locomotive first.
  buildTrain(request) {
    const { event } = request;
    const wagons = wagonsOf(request).map((next) =>
      element('div', { className: 'wagon' }, [
        element('span', { className: 'wagon-label', textContent: wagonLabel(next) }),
        element('span', { className: 'wagon-emoji', textContent: '🚃' }),
      ]),
    );
    return element('div', { className: 'train-convoy clickable' }, [
      banner('train-banner', `🚉 ${event.title}`, minutesLabel(event.start, this.clock.now())),
      element('div', { className: 'train-row' }, [element('div', { className: 'loco', textContent: '🚂' }), ...wagons]),
    ]);
  }

  // The width the paths are planned with, whatever the banner's real width.
  trainWidth(request) {
    return LOCO_WIDTH_PX + WAGON_WIDTH_PX * wagonsOf(request).length;
  }

  // Rails across the whole screen under a train whose top edge is at y,
  // added to the stage: they are made visible on the next frame, so that
  // they fade in.
  buildRails(stage, y) {
    const rails = element('div', { className: 'rails' });
    rails.style.top = `${y + RAILS_BELOW_PX}px`;
    stage.append(rails);
    this.frames.request(() => rails.classList.add('visible'));
    return rails;
  }

  spawnSteam(stage, x, y) {
    this.spawnEffect(stage, element('span', { className: 'steam', textContent: '💨' }), x, y, STEAM_LIFE_MS);
  }

  crossing(stage, request, handlers, hover) {
    const train = this.buildTrain(request);
    // The path is fixed at the start: a resize during the flight does not move it.
    const baseY = screenSize(stage).height - BASE_FROM_BOTTOM_PX;
    let lastPuff = 0;
    return this.crossScreen({ stage, request, handlers }, {
      body: train,
      // The rails, added at once, move up above the train and leave with it.
      extras: [this.buildRails(stage, baseY)],
      sound: playTrainWhistle,
      from: screenSize(stage).width + 80,
      to: -this.trainWidth(request) - 160,
      duration: CROSSING_MS,
      pause: hover ? HOVER_PAUSE_MS : 0,
      frame: (x, e, paused) => {
        train.classList.toggle('pulsing', paused);
        const y = baseY + Math.sin(e / 90) * 2; // a quick rattle
        train.style.transform = translate(x, y);
        if (e - lastPuff > STEAM_EVERY_MS) {
          lastPuff = e;
          this.spawnSteam(stage, x + 20, y - 10);
        }
      },
    });
  }

  station(stage, dim, request, handlers) {
    return this.flight({ stage, dim, request, handlers }, (f) => {
      const train = this.buildTrain(request);
      const { width, height } = screenSize(stage);
      const startX = width + 80;
      const stopX = width / 2 - this.trainWidth(request) / 2;
      const y = height - BASE_FROM_BOTTOM_PX;
      train.style.transform = translate(startX, y);
      f.show(train);
      if (request.soundEnabled === true) playTrainWhistle();
      f.show(this.buildRails(stage, y)); // the rails go at the flight's end

      const alarm = f.alarm({
        theme: 'amber',
        label: '🚉 IN PARTENZA — BINARIO 2',
        joinWith: '🚂 Sali a bordo',
        dismissText: 'Perdi il treno',
        timeoutMs: ALARM_TIMEOUT_MS,
      });
      alarm.element.style.left = '50%';
      alarm.element.style.top = '26%';
      // The standing train keeps its `clickable` class, so clicks on it do
      // not fall through to the desktop, but only the card answers them.

      const stopLoop = f.loop((e) => {
        if (e < ARRIVAL_MS) {
          const x = startX + (stopX - startX) * easeOutCubic(e / ARRIVAL_MS);
          train.style.transform = translate(x, y);
          return;
        }
        // Arrived: the train stands still from here on, so no more frames.
        stopLoop();
        train.style.transform = translate(stopX, y);
        alarm.raise();
        if (request.soundEnabled === true) playChime();
        f.every(STEAM_EVERY_MS, () => this.spawnSteam(stage, stopX + 20, y - 10));
      });
    });
  }
}
