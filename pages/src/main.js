// The settings window's script. A module script runs once the document has
// been parsed, so the form is there to start the page on.
import './main.css';
import { createSettingsPage } from './settings/settings-page.js';

// Settles once the stored settings are in the form (or their failure is shown).
export const pageReady = createSettingsPage().start();
