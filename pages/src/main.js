// The settings window's script.
import './main.css';

export * from './settings/settings-page.js';
