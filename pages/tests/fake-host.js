// A stand-in for the native host, installed as window.__bannerfly. It keeps
// a shared in-memory store the way the real one does (an absent key is
// `undefined`, a stored null is null), delivers page events to listeners,
// and records every call so that tests can check order and arguments.
// Tests override single commands with `host.handle(cmd, fn)`.

const clone = (v) => (v === undefined ? undefined : structuredClone(v));

export function installFakeHost({ store = {}, label = 'overlay' } = {}) {
  const calls = [];
  const listeners = new Map();
  const stores = new Map([['settings.json', new Map(Object.entries(store))]]);
  const loaded = new Set();
  const overrides = new Map();
  let dayAgenda = { meetings: [], pausedUntil: null };

  const needStore = (path) => {
    if (!loaded.has(path)) throw `store not loaded: ${path}`;
    if (!stores.has(path)) stores.set(path, new Map());
    return stores.get(path);
  };

  const builtins = {
    'store.load': ({ path }) => {
      loaded.add(path);
      return null;
    },
    'store.get': ({ path, key }) => clone(needStore(path).get(key)),
    'store.set': ({ path, key, value }) => {
      needStore(path).set(key, clone(value));
      return null;
    },
    'store.has': ({ path, key }) => needStore(path).has(key),
    'store.delete': ({ path, key }) => needStore(path).delete(key),
    'store.keys': ({ path }) => [...needStore(path).keys()],
    'store.save': ({ path }) => {
      needStore(path);
      return null;
    },
    'event.emit': ({ event, payload }) => {
      dispatch(event, payload);
      return null;
    },
    'event.emit_to': ({ target, event, payload }) => {
      if (target === label) dispatch(event, payload);
      return null;
    },
    'window.show': () => null,
    'window.set_focus': () => null,
    'opener.open_url': () => null,
    'autostart.enable': () => null,
    'autostart.disable': () => null,
    'autostart.is_enabled': () => false,
    'set_click_rects': () => null,
    'set_flight_active': () => null,
    'save_scheduler_state': () => null,
    'load_scheduler_state': () => null,
    'set_day_agenda': (day) => {
      dayAgenda = day;
      return null;
    },
    'get_day_agenda': () => dayAgenda,
    // A host that keeps no copy: every refresh downloads (through the
    // fetch_ical a test gives), and nothing was kept from an earlier run.
    'refresh_feed': async ({ url }) => ({ text: await invoke('fetch_ical', { url }), version: null }),
    'kept_feeds': () => [],
    'desktop_state': () => ({ locked: false, doNotDisturb: false }),
    'notify_meeting_started': () => null,
    'alarm_command_done': () => null,
    // A session without the desktop's calendar service.
    'list_desktop_calendars': () => ({ status: 'absent', reason: 'no service', calendars: [] }),
    'keep_desktop_calendars': () => null,
  };

  function dispatch(event, payload) {
    for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
  }

  async function invoke(cmd, args = {}) {
    calls.push({ cmd, args: clone(args) });
    const fn = overrides.get(cmd) ?? builtins[cmd];
    if (!fn) throw `unknown command ${cmd}`;
    try {
      return await fn(clone(args));
    } catch (e) {
      throw typeof e === 'string' ? e : String(e?.message ?? e);
    }
  }

  const host = {
    calls,
    invoke,
    emit: (event, payload = null) => invoke('event.emit', { event, payload }),
    emitTo: (target, event, payload = null) => invoke('event.emit_to', { target, event, payload }),
    listen: async (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    dispatch,
    // Replaces (or adds) one command; `fn(args)` may return, throw a text, or return a promise.
    handle(cmd, fn) {
      overrides.set(cmd, fn);
    },
    // The stored value of a key in settings.json, as the host holds it.
    stored(key, path = 'settings.json') {
      return clone(stores.get(path)?.get(key));
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
  };
  globalThis.window.__bannerfly = host;
  return host;
}
