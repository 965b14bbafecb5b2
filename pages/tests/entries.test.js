// Each page's HTML loads its script as a module, and the script starts the
// page when it runs.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { installFakeHost } from './fake-host.js';

const pagesDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const html = (name) => readFileSync(join(pagesDir, name), 'utf8');
const bodyOf = (text) => text.match(/<body>([\s\S]*)<\/body>/)[1];
const settings = (calendars) => ({
  calendars,
  reminders: [10, 5, 1],
  soundEnabled: false,
  escalationEnabled: true,
  speedFactor: 1,
});

afterEach(() => {
  vi.useRealTimers();
});

describe.each([
  ['index.html', '/src/main.js'],
  ['overlay.html', '/src/overlay.js'],
])('%s', (page, script) => {
  test(`loads ${script} as a module`, () => {
    const doc = new DOMParser().parseFromString(html(page), 'text/html');
    expect([...doc.querySelectorAll('script')].map((s) => [s.type, s.getAttribute('src')])).toEqual([['module', script]]);
  });
});

test('the settings script fills the form from the stored settings', async () => {
  document.body.innerHTML = bodyOf(html('index.html'));
  const calendar = { id: 'c1', name: 'Lavoro', icalUrl: '', character: 'cat', enabled: true };
  installFakeHost({ store: { settings: settings([calendar]) }, label: 'main' });
  vi.resetModules();
  const { pageReady } = await import('../src/main.js');
  await pageReady;
  expect([...document.querySelectorAll('.calendar-row .cal-name')].map((input) => input.value)).toEqual(['Lavoro']);
});

test('the overlay script loads the settings and answers a demo request', async () => {
  vi.useFakeTimers(); // the overlay's timers run on the browser's clock; they go with the test
  document.body.innerHTML = bodyOf(html('overlay.html'));
  const host = installFakeHost({ store: { settings: settings([]) } });
  vi.resetModules();
  await import('../src/overlay.js');
  await vi.advanceTimersByTimeAsync(0);
  expect(host.callsOf('store.get')).toHaveLength(1);
  host.dispatch('demo-flight', null);
  await vi.advanceTimersByTimeAsync(0);
  expect(host.callsOf('set_flight_active')).toEqual([{ active: true }]);
  expect(document.querySelector('#stage .convoy')).not.toBeNull();
});
