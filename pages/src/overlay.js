// The overlay page: schedules the reminders and flies the characters.
import './overlay.css';
import { createOverlay } from './overlay/flights.js';
import { addStars } from './overlay/widgets.js';

const overlay = createOverlay({
  stage: document.getElementById('stage'),
  dim: addStars(document.getElementById('dim')),
});
overlay.start().catch((error) => console.error("Avvio dell'overlay fallito", error));
