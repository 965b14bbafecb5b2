// The train: a steam train running along the bottom of the screen on rails
// that fade in for it, its wagons labelled with the next meetings; or, for
// the final alarm, pulling into a station with an amber departure card.
import { createAlertCard, easeOutCubic, minutesLabel, showDim } from '../widgets.js';
import { playChime, playTrainWhistle } from '../sounds.js';
import { bannerTexts, crossingLoop, element, flightEnding, frameLoop, joinText, removeAlarm, spawnEffect, speedOf, translate } from './kit.js';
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

const wagonClock = new Intl.DateTimeFormat('it-IT', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });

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
  return `${wagonClock.format(new Date(event.start))} ${wagonTitle(event.title)}`;
}

const wagonsOf = (request) => (request.agenda ?? []).slice(0, MAX_WAGONS);

export class TrainCharacter {
  fly(stage, dim, request, handlers) {
    if (request.stage === 'abduction') return this.station(stage, dim, request, handlers);
    return this.crossing(stage, request, handlers, request.stage === 'hover');
  }

  // The banner above the locomotive and up to three wagons, locomotive first.
  buildTrain(request) {
    const { event } = request;
    const train = element('div', 'train-convoy clickable');
    const banner = bannerTexts(element('div', 'train-banner'), `🚉 ${event.title}`, minutesLabel(event.start));
    const row = element('div', 'train-row');
    row.append(element('div', 'loco', '🚂'));
    for (const next of wagonsOf(request)) {
      const wagon = element('div', 'wagon');
      wagon.append(element('span', 'wagon-label', wagonLabel(next)), element('span', 'wagon-emoji', '🚃'));
      row.append(wagon);
    }
    train.append(banner, row);
    return train;
  }

  // The width the paths are planned with, whatever the banner's real width.
  trainWidth(request) {
    return LOCO_WIDTH_PX + WAGON_WIDTH_PX * wagonsOf(request).length;
  }

  // Rails across the whole screen under a train whose top edge is at y;
  // shown on the next frame so that they fade in.
  buildRails(stage, y) {
    const rails = element('div', 'rails');
    rails.style.top = `${y + RAILS_BELOW_PX}px`;
    stage.append(rails);
    requestAnimationFrame(() => rails.classList.add('visible'));
    return rails;
  }

  spawnSteam(stage, x, y) {
    spawnEffect(stage, element('span', 'steam', '💨'), x, y, STEAM_LIFE_MS);
  }

  crossing(stage, request, handlers, hover) {
    return new Promise((resolve) => {
      const train = this.buildTrain(request);
      // The path is fixed at the start: a resize during the flight does not move it.
      const startX = window.innerWidth + 80;
      const endX = -this.trainWidth(request) - 160;
      const baseY = window.innerHeight - BASE_FROM_BOTTOM_PX;
      train.style.transform = translate(startX, baseY);
      stage.append(train);
      if (request.soundEnabled === true) playTrainWhistle();
      const rails = this.buildRails(stage, baseY);

      let stopLoop = () => {};
      const { end, join } = flightEnding(resolve, handlers, request.event.link, () => {
        stopLoop();
        rails.remove();
        train.remove();
      });
      train.addEventListener('click', join);

      const path = { from: startX, to: endX, duration: CROSSING_MS * speedOf(request), pause: hover ? HOVER_PAUSE_MS : 0 };
      let lastPuff = 0;
      const frame = (x, e, paused) => {
        train.classList.toggle('pulsing', paused);
        const y = baseY + Math.sin(e / 90) * 2; // a quick rattle
        train.style.transform = translate(x, y);
        if (e - lastPuff > STEAM_EVERY_MS) {
          lastPuff = e;
          this.spawnSteam(stage, x + 20, y - 10);
        }
      };
      stopLoop = crossingLoop(path, frame, end);
    });
  }

  station(stage, dim, request, handlers) {
    return new Promise((resolve) => {
      const { event } = request;
      const train = this.buildTrain(request);
      const startX = window.innerWidth + 80;
      const stopX = window.innerWidth / 2 - this.trainWidth(request) / 2;
      const y = window.innerHeight - BASE_FROM_BOTTOM_PX;
      train.style.transform = translate(startX, y);
      stage.append(train);
      if (request.soundEnabled === true) playTrainWhistle();
      const rails = this.buildRails(stage, y);

      let stopLoop = () => {};
      let steam = null;
      let autoEnd = null;
      const { end, join } = flightEnding(resolve, handlers, event.link, () => {
        stopLoop();
        clearTimeout(autoEnd);
        clearInterval(steam);
        removeAlarm(card, dim);
        rails.remove();
        train.remove();
      });
      const card = createAlertCard({
        event,
        theme: 'amber',
        label: '🚉 IN PARTENZA — BINARIO 2',
        joinText: joinText(event, '🚂 Sali a bordo'),
        dismissText: 'Perdi il treno',
        onJoin: join,
        onDismiss: end,
      });
      card.element.style.left = '50%';
      card.element.style.top = '26%';
      // The standing train keeps its `clickable` class, so clicks on it do
      // not fall through to the desktop, but only the card answers them.

      stopLoop = frameLoop((e) => {
        if (e < ARRIVAL_MS) {
          const x = startX + (stopX - startX) * easeOutCubic(e / ARRIVAL_MS);
          train.style.transform = translate(x, y);
          return;
        }
        // Arrived: the train stands still from here on, so no more frames.
        stopLoop();
        train.style.transform = translate(stopX, y);
        showDim(dim, 'amber');
        stage.append(card.element);
        if (request.soundEnabled === true) playChime();
        steam = setInterval(() => this.spawnSteam(stage, stopX + 20, y - 10), STEAM_EVERY_MS);
        autoEnd = setTimeout(end, ALARM_TIMEOUT_MS); // opens nothing
      });
    });
  }
}
