import { describe, test, expect, beforeEach } from 'vitest';
import { installFakeHost } from './fake-host.js';
import {
  defaultSettings,
  normalizeSettings,
  loadSettings,
  saveSettings,
  parseEvents,
  characterIds,
  characters,
} from '../src/settings-io.js';

const DEFAULTS = {
  calendars: [],
  reminders: [10, 5, 1],
  soundEnabled: true,
  escalationEnabled: true,
  speedFactor: 1,
};
const FEED = 'https://calendar.google.com/calendar/ical/x/private-y/basic.ics';

const storeKeysRead = (host) => host.callsOf('store.get').map((a) => a.key);
const writes = (host) => host.calls.filter((c) => c.cmd === 'store.set' || c.cmd === 'store.save');

describe('defaultSettings', () => {
  test('holds the defaults and cannot be changed, at any depth', () => {
    expect(defaultSettings).toEqual(DEFAULTS);
    expect(Object.isFrozen(defaultSettings)).toBe(true);
    expect(Object.isFrozen(defaultSettings.reminders)).toBe(true);
    expect(Object.isFrozen(defaultSettings.calendars)).toBe(true);
  });

  test('a normalised record is a private copy the caller may change', () => {
    const record = normalizeSettings(undefined);
    record.reminders.push(30);
    record.calendars.push({ id: 'x' });
    expect(defaultSettings.reminders).toEqual([10, 5, 1]);
    expect(normalizeSettings(undefined)).toEqual(DEFAULTS);
  });
});

describe('loadSettings', () => {
  test('an empty store gives the defaults and writes nothing', async () => {
    const host = installFakeHost();
    expect(await loadSettings()).toEqual(DEFAULTS);
    expect(host.calls[0]).toEqual({
      cmd: 'store.load',
      args: { path: 'settings.json', options: { autoSave: false } },
    });
    expect(storeKeysRead(host)).toEqual(['settings', 'icalUrl']);
    expect(writes(host)).toEqual([]);
  });

  test.each([
    ['null', null],
    ['false', false],
    ['0', 0],
    ['the empty string', ''],
  ])('a "settings" of %s counts as absent', async (_, settings) => {
    const plain = installFakeHost({ store: { settings } });
    expect(await loadSettings()).toEqual(DEFAULTS);
    expect(writes(plain)).toEqual([]);

    const old = installFakeHost({ store: { settings, icalUrl: FEED } });
    const loaded = await loadSettings();
    expect(loaded.calendars).toHaveLength(1);
    expect(old.stored('settings')).toEqual(loaded);
  });

  test.each([
    ['an empty object', {}],
    ['an empty array', []],
    ['a string', 'abc'],
    ['a number', 5],
    ['true', true],
  ])('a "settings" holding %s is truthy: defaults, and no migration', async (_, settings) => {
    const host = installFakeHost({ store: { settings, icalUrl: FEED } });
    expect(await loadSettings()).toEqual(DEFAULTS);
    expect(storeKeysRead(host)).toEqual(['settings']);
    expect(writes(host)).toEqual([]);
  });

  describe('migration from the flat keys', () => {
    test('a full old layout becomes one calendar, saved under "settings" beside the old keys', async () => {
      const old = { icalUrl: FEED, character: 'cat', reminders: [5], soundEnabled: false };
      const host = installFakeHost({ store: old });
      const loaded = await loadSettings();
      expect(loaded).toEqual({
        calendars: [
          { id: 'cal-1', name: 'Principale', icalUrl: FEED, character: 'cat', enabled: true },
        ],
        reminders: [5],
        soundEnabled: false,
        escalationEnabled: true,
        speedFactor: 1,
      });
      expect(storeKeysRead(host)).toEqual([
        'settings',
        'icalUrl',
        'character',
        'reminders',
        'soundEnabled',
        'escalationEnabled',
      ]);
      expect(writes(host)).toEqual([
        { cmd: 'store.set', args: { path: 'settings.json', key: 'settings', value: loaded } },
        { cmd: 'store.save', args: { path: 'settings.json' } },
      ]);
      for (const [key, value] of Object.entries(old)) expect(host.stored(key)).toEqual(value);
    });

    test.each([
      ['the empty string', ''],
      ['null', null],
      ['false', false],
    ])('an "icalUrl" of %s migrates to an empty calendar list, still saved', async (_, icalUrl) => {
      const host = installFakeHost({ store: { icalUrl, character: 'cat' } });
      const loaded = await loadSettings();
      expect(loaded).toEqual(DEFAULTS);
      expect(storeKeysRead(host)).toEqual([
        'settings',
        'icalUrl',
        'reminders',
        'soundEnabled',
        'escalationEnabled',
      ]);
      expect(host.stored('settings')).toEqual(DEFAULTS);
      expect(host.callsOf('store.save')).toHaveLength(1);
    });

    test.each([
      ['absent keys take their defaults', {}, 'ufo', [10, 5, 1], true, true],
      [
        'null keys take their defaults',
        { character: null, reminders: null, soundEnabled: null, escalationEnabled: null },
        'ufo',
        [10, 5, 1],
        true,
        true,
      ],
      [
        'other values are kept, an empty reminder list is repaired',
        { character: 'plane', reminders: [], soundEnabled: 0, escalationEnabled: false },
        'plane',
        [10, 5, 1],
        0,
        false,
      ],
    ])('%s', async (_, flat, character, reminders, soundEnabled, escalationEnabled) => {
      const host = installFakeHost({ store: { icalUrl: FEED, ...flat } });
      const loaded = await loadSettings();
      expect(loaded.calendars[0].character).toBe(character);
      expect(loaded.reminders).toEqual(reminders);
      expect(loaded.soundEnabled).toBe(soundEnabled);
      expect(loaded.escalationEnabled).toBe(escalationEnabled);
      expect(host.stored('settings')).toEqual(loaded);
    });

    test('a failing save makes loadSettings reject with the store text', async () => {
      const host = installFakeHost({ store: { icalUrl: FEED } });
      host.handle('store.save', () => {
        throw 'disco pieno';
      });
      await expect(loadSettings()).rejects.toBe('disco pieno');
    });
  });

  test('a failing store load rejects with its text', async () => {
    const host = installFakeHost();
    host.handle('store.load', () => {
      throw 'store guasto';
    });
    await expect(loadSettings()).rejects.toBe('store guasto');
  });

  test.each([
    ['an empty reminder list', { reminders: [] }, { reminders: [10, 5, 1] }],
    ['reminders that are not a list', { reminders: 10 }, { reminders: [10, 5, 1] }],
    ['a speed of 0', { speedFactor: 0 }, { speedFactor: 1 }],
    ['a negative speed', { speedFactor: -1 }, { speedFactor: 1 }],
    ['a speed written as text', { speedFactor: '1.4' }, { speedFactor: 1 }],
    ['a speed of 2.5', { speedFactor: 2.5 }, { speedFactor: 2.5 }],
    ['calendars held in an object', { calendars: { a: 1 } }, { calendars: [] }],
    ['a sound switch holding text', { soundEnabled: 'yes' }, { soundEnabled: 'yes' }],
    ['an all-screens switch holding text', { allScreens: 'yes' }, { allScreens: 'yes' }],
    ['a links-only switch holding text', { onlyWithLink: 'yes' }, { onlyWithLink: 'yes' }],
    ['silenced series held in an object', { silencedSeries: { uid: 'a' } }, { silencedSeries: [] }],
    ['silenced series that are null', { silencedSeries: null }, { silencedSeries: [] }],
    ['unchecked silenced series', { silencedSeries: [7, { uid: 'a' }] }, { silencedSeries: [7, { uid: 'a' }] }],
    ['an extra member', { theme: 'dark' }, { theme: 'dark' }],
    ['unchecked calendar entries', { calendars: [42, { id: 'a' }] }, { calendars: [42, { id: 'a' }] }],
  ])('repairs %s in memory only', async (_, settings, expected) => {
    const host = installFakeHost({ store: { settings } });
    expect(await loadSettings()).toEqual({ ...DEFAULTS, ...expected });
    expect(writes(host)).toEqual([]);
    expect(host.stored('settings')).toEqual(settings);
  });
});

describe('saveSettings', () => {
  test('stores the record as given, then saves the file', async () => {
    const host = installFakeHost();
    const record = { calendars: 'odd', reminders: [], speedFactor: -3, extra: { a: 1 } };
    await saveSettings(record);
    expect(host.calls.map((c) => c.cmd)).toEqual(['store.load', 'store.set', 'store.save']);
    expect(host.calls[0].args).toEqual({ path: 'settings.json', options: { autoSave: false } });
    expect(host.stored('settings')).toEqual(record);
  });

  test('rejects with the store text when the file cannot be written; memory keeps the record', async () => {
    const host = installFakeHost();
    host.handle('store.save', () => {
      throw 'sola lettura';
    });
    await expect(saveSettings({ reminders: [30] })).rejects.toBe('sola lettura');
    expect(host.stored('settings')).toEqual({ reminders: [30] });
  });
});

describe('parseEvents', () => {
  let host;
  beforeEach(() => {
    host = installFakeHost();
  });

  test('asks the host and resolves with its list, which carries what was lost', async () => {
    const events = [{ id: 'u-1', title: 'Standup', start: 1, link: null }];
    const lost = { count: 2, line: 7, reason: 'parametro senza valore' };
    host.handle('parse_events', () => ({ events, lost }));
    const result = await parseEvents('BEGIN:VCALENDAR', 10, 20);
    expect(result).toEqual(events);
    expect(result.lost).toEqual(lost);
    // Only the records are the list's own: copies and JSON leave `lost` out.
    expect(Object.keys(result)).toEqual(['0']);
    expect(JSON.stringify(result)).toBe(JSON.stringify(events));
    expect(host.callsOf('parse_events')).toEqual([{ text: 'BEGIN:VCALENDAR', from: 10, to: 20 }]);
  });

  test("tells whose calendar it is when it can, and carries what was left out", async () => {
    const leftOut = { cancelled: 1, declined: 2, overLimit: 3 };
    host.handle('parse_events', () => ({ events: [], lost: { count: 0 }, leftOut }));
    const result = await parseEvents('T', 10, 20, { url: 'https://x/basic.ics', ownerEmail: 'a@b.it' });
    expect(result.leftOut).toEqual(leftOut);
    expect(Object.keys(result)).toEqual([]);
    // A stored value that is not a text is not sent.
    await parseEvents('T', 10, 20, { url: 'https://x/basic.ics', ownerEmail: 7 });
    expect(host.callsOf('parse_events')).toEqual([
      { text: 'T', from: 10, to: 20, url: 'https://x/basic.ics', ownerEmail: 'a@b.it' },
      { text: 'T', from: 10, to: 20, url: 'https://x/basic.ics' },
    ]);
  });

  test('rejects with the host text', async () => {
    host.handle('parse_events', () => {
      throw 'DTSTART illeggibile';
    });
    await expect(parseEvents('x', 0, 1)).rejects.toBe('DTSTART illeggibile');
  });
});

describe('character catalogue', () => {
  const codePoints = (s) => [...s].map((c) => c.codePointAt(0));

  test('five ids in display order, each with emoji, label and hint, all read-only', () => {
    expect(characterIds).toEqual(['ufo', 'train', 'cat', 'snail', 'plane']);
    expect(Object.keys(characters)).toEqual([...characterIds]);
    expect(Object.isFrozen(characterIds)).toBe(true);
    expect(Object.isFrozen(characters)).toBe(true);
    for (const id of characterIds) {
      expect(Object.keys(characters[id])).toEqual(['emoji', 'label', 'hint']);
      expect(Object.isFrozen(characters[id])).toBe(true);
      // Hints use the plain apostrophe, never the typographic one.
      expect(characters[id].hint).not.toMatch(/\u2019/);
    }
  });

  test.each([
    ['ufo', [0x1f6f8], 'UFO'],
    ['train', [0x1f682], 'Trenino'],
    ['cat', [0x1f408], 'Gatto'],
    ['snail', [0x1f40c], 'Lumaca'],
    ['plane', [0x2708, 0xfe0f], 'Aereo ZEVO'],
  ])('%s: emoji code points and label', (id, points, label) => {
    expect(codePoints(characters[id].emoji)).toEqual(points);
    expect(characters[id].label).toBe(label);
  });

  test('the UFO hint quotes «abduce» with guillemets', () => {
    expect(characters.ufo.hint).toContain('\u00ABabduce\u00BB');
  });
});
