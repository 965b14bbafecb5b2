import { characterIds } from './settings-io.js';
import './main.css';
console.debug(characterIds.length);
