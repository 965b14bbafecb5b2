// The cat: it walks along the top edge pushing a card with the meeting; for
// the final alarm it sits at the top centre, paws at the meeting's card like
// at a glass on a shelf, knocks it down (the alert card falls and bounces),
// and while it is ignored it drops more things off the desk.
import { element } from '../../dom.js';
import { easeOutCubic, minutesLabel } from '../widgets.js';
import { playMeow, playThud } from '../sounds.js';
import { Character, banner, frameLoop, pose, translate, screenSize } from './kit.js';
import './cat.css';
import { joinWithEmoji } from '../join-label.js';

export const WALK_MS = 9000; // one walk at speed factor 1
export const HOVER_PAUSE_MS = 2600; // standing at mid-path in a "hover", not scaled
export const WALK_IN_MS = 2200; // knockdown: the cat walking in
export const SWAT_COUNT = 3; // swats before the card falls
export const SWAT_MS = 450; // one swat
export const ALARM_TIMEOUT_MS = 120000; // after the knock, an unanswered card ends by itself
export const JUNK_EVERY_MS = 12000;
export const JUNK_LIMIT = 4;
export const JUNK = Object.freeze(['📎', '☕', '🖊️', '📄']); // in the order they fall
export const GRAVITY = 2600; // px/s²
export const RESTITUTION = 0.45; // share of the speed kept at a bounce
export const BOUNCE_MIN = 180; // px/s: a slower impact ends the fall
export const JUNK_SPIN = 220; // deg/s when an object starts falling
export const STEP_CAP_S = 0.05; // longest physics step, however long a frame took

const CAT = '🐈';

export class CatCharacter extends Character {
  static timing = { crossingMs: WALK_MS, pauseMs: HOVER_PAUSE_MS, arrivalMs: WALK_IN_MS + SWAT_COUNT * SWAT_MS, alarmMs: ALARM_TIMEOUT_MS };

  fly(stage, dim, request, handlers) {
    if (request.stage === 'abduction') return this.knockdown(stage, dim, request, handlers);
    return this.walk(stage, request, handlers, request.stage === 'hover');
  }

  // The card with the meeting, pushed in front of the cat.
  buildWalker(request) {
    const { event } = request;
    return element('div', { className: 'cat-walk clickable' }, [
      banner('cat-card', event.title, minutesLabel(event.start, this.clock.now())),
      element('div', { className: 'cat', textContent: CAT }),
    ]);
  }

  walk(stage, request, handlers, hover) {
    const walker = this.buildWalker(request);
    const card = walker.querySelector('.cat-card');
    // The path is fixed at the start: a resize during the flight does not move it.
    return this.crossScreen({ stage, request, handlers }, {
      body: walker,
      sound: playMeow,
      from: screenSize(stage).width + 60,
      to: -720,
      duration: WALK_MS,
      pause: hover ? HOVER_PAUSE_MS : 0,
      frame: (x, t, paused) => {
        // The card rocks on its lower edge while the cat stands.
        card.style.transform = paused ? `rotate(${Math.sin(t / 110) * 9}deg)` : '';
        walker.style.transform = translate(x, 10 + Math.abs(Math.sin(t / 180)) * 4);
      },
    });
  }

  knockdown(stage, dim, request, handlers) {
    return this.flight({ stage, dim, request, handlers }, (f) => {
      const { event } = request;
      const soundOn = request.soundEnabled === true;
      const { width, height } = screenSize(stage);
      const centre = width / 2;
      const startX = width + 60;
      const sitX = centre + 30;
      const shelfPose = translate(centre - 210, 12);

      const cat = element('div', { className: 'cat cat-sitting clickable', textContent: CAT });
      cat.style.transform = translate(startX, 10);
      f.show(cat);
      const shelf = banner('cat-card cat-card-shelf', event.title);
      shelf.style.transform = shelfPose;

      const alarm = f.alarm({
        theme: 'rose',
        label: '🐈 OPS… È CADUTA UNA CALL',
        joinWith: joinWithEmoji('🐾'),
        dismissText: 'Ignora',
        noFloat: true, // the float animation would override the transform of the fall
        timeoutMs: ALARM_TIMEOUT_MS,
      });
      cat.addEventListener('click', f.join);

      let shelfShown = false;
      let swats = 0;
      let knocked = false;
      let dropped = 0;
      // Each object stops falling as soon as the flight's end takes it away.
      const dropJunk = () => {
        if (dropped >= JUNK_LIMIT) return;
        const item = element('div', { className: 'junk', textContent: JUNK[dropped % JUNK.length] });
        f.show(item);
        dropped += 1;
        this.dropWithPhysics(item, centre - 120 + 70 * dropped, 20, height - 180, soundOn, true);
        if (soundOn) playMeow();
      };
      const knock = () => {
        knocked = true;
        shelf.remove();
        const el = alarm.element;
        el.style.left = '0';
        el.style.top = '0';
        el.style.transform = translate(centre, 40);
        alarm.raise();
        const cardWidth = el.getBoundingClientRect().width;
        this.dropWithPhysics(el, centre - cardWidth / 2, 40, height - 320, soundOn, false);
        f.every(JUNK_EVERY_MS, dropJunk);
      };

      f.loop((t) => {
        if (t < WALK_IN_MS) {
          const e = easeOutCubic(t / WALK_IN_MS);
          cat.style.transform = translate(startX + (sitX - startX) * e, 10 + Math.abs(Math.sin(t / 180)) * 4);
          if (e > 0.4 && !shelfShown) {
            shelfShown = true;
            f.show(shelf);
          }
          return;
        }
        if (knocked) {
          cat.style.transform = translate(sitX, 10 + Math.sin(t / 600) * 2); // breathing
          return;
        }
        const k = Math.floor((t - WALK_IN_MS) / SWAT_MS);
        if (k > swats) {
          swats = k;
          if (soundOn) playMeow();
        }
        if (swats >= SWAT_COUNT) {
          knock();
          return;
        }
        // A paw stroke 16 px to the left and back; the card leans 4° more after each.
        const phase = ((t - WALK_IN_MS) % SWAT_MS) / SWAT_MS;
        cat.style.transform = translate(sitX - Math.sin(phase * Math.PI) * 16, 10);
        shelf.style.transform = `${shelfPose} rotate(${4 * swats}deg)`;
      });
    });
  }

  // Lets `el` (already in the page) fall from startY to floorY at a fixed x,
  // bouncing until an impact is too slow, then rest upright. Stops by itself
  // as soon as the element has left the page.
  dropWithPhysics(el, x, startY, floorY, soundOn, spin) {
    let y = startY;
    let v = 0;
    let angle = 0;
    let spinRate = spin ? JUNK_SPIN : 0;
    let last = 0;
    el.style.transform = pose(x, y, 0);
    const stop = frameLoop(this.frames, (e) => {
      if (!el.isConnected) {
        stop();
        return;
      }
      const dt = Math.min((e - last) / 1000, STEP_CAP_S);
      last = e;
      v += GRAVITY * dt;
      y += v * dt;
      angle += spinRate * dt;
      if (y >= floorY) {
        y = floorY;
        if (Math.abs(v) <= BOUNCE_MIN) {
          el.style.transform = pose(x, floorY, 0);
          stop();
          return;
        }
        v = -RESTITUTION * v;
        spinRate *= -0.5;
        if (soundOn) playThud();
      }
      el.style.transform = pose(x, y, angle);
    });
  }
}
