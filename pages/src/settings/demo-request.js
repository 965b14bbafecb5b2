// Asks the overlay for a demonstration flight: of the payload's `character`,
// or, without a payload, of the overlay's own choice. Nothing waits for it.
import { emit } from '../bridge.js';

export function requestDemoFlight(payload) {
  emit('demo-flight', payload).catch((error) => console.error('Invio prova animazione fallito', error));
}
