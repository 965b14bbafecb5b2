import { characterIds } from './settings-io.js';
import './overlay.css';
console.debug(characterIds.length);
