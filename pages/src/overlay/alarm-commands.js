// The keyboard's answers to a final alarm: "join", "snooze" and "dismiss",
// asked for from the command line, a global shortcut or a D-Bus action. Each
// does what the card's button does; the host hears whether it applied, and
// why not, in Italian, for the command line to print.
import { invoke } from '../bridge.js';
import { meetingToJoin } from './away.js';

export const NO_ALARM = 'Nessun allarme sullo schermo.';
export const NOTHING_TO_JOIN =
  'Nessuna riunione da raggiungere: nessun allarme sullo schermo e nessuna riunione con un link ' +
  'iniziata da meno di 10 minuti o che inizia nei prossimi 10.';
export const NO_MORE_SNOOZE = 'Questo allarme non si può posticipare.';

// A second "join" of the same meeting this soon after the first is a key
// pressed twice (or held down): its link is not opened again.
export const JOIN_REPEAT_MS = 10000;

const done = { ok: true };
const refused = (message) => ({ ok: false, message });

// `alarm()` gives the final alarm on screen ({ event, join, snooze, dismiss
// }, snooze null when the card offers none) or null; `events()` the agenda,
// sorted by start. `onJoined(event)` hears of a meeting joined with no alarm
// on screen, so that its later reminders stay quiet.
export function createAlarmCommands({ alarm, events, clock, onJoined }) {
  let lastJoin = { id: null, at: -Infinity };
  const joinedJustNow = (event) => event.id === lastJoin.id && clock.now() - lastJoin.at < JOIN_REPEAT_MS;
  const joining = (event) => {
    lastJoin = { id: event.id, at: clock.now() };
  };

  const commands = {
    join() {
      const controls = alarm();
      if (controls) {
        joining(controls.event);
        controls.join();
        return done;
      }
      const meeting = meetingToJoin(events(), clock.now());
      if (!meeting) return refused(NOTHING_TO_JOIN);
      if (joinedJustNow(meeting)) return done;
      joining(meeting);
      invoke('opener.open_url', { url: meeting.link }).catch((error) =>
        console.error('Apertura del link fallita', error),
      );
      onJoined(meeting);
      return done;
    },
    snooze() {
      const controls = alarm();
      if (!controls) return refused(NO_ALARM);
      if (!controls.snooze) return refused(NO_MORE_SNOOZE);
      controls.snooze();
      return done;
    },
    dismiss() {
      const controls = alarm();
      if (!controls) return refused(NO_ALARM);
      controls.dismiss();
      return done;
    },
  };

  // Runs the command `name` and gives its outcome, { ok, message? }.
  return (name) => (Object.hasOwn(commands, name) ? commands[name]() : refused(`Comando sconosciuto: ${name}`));
}
