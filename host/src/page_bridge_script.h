// The script injected at document start into every page the host serves. It
// defines window.__bannerfly, the pages' only door to the host.
#pragma once

namespace bf {

// Messages go to the reply-capable handler "bannerfly" as {cmd, args} with
// args as JSON text; the reply is the result's JSON text, or "" for
// undefined. Events arrive through dispatch(), called by the host.
inline constexpr const char* kPageBridgeScript = R"JS(
(() => {
  if (window.__bannerfly) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bannerfly;
  const listeners = new Map();
  let nextListenerId = 1;

  async function invoke(cmd, args = {}) {
    if (!channel) throw 'bridge unavailable';
    let reply;
    try {
      reply = await channel.postMessage({ cmd: String(cmd), args: JSON.stringify(args ?? {}) });
    } catch (e) {
      throw (e && typeof e.message === 'string') ? e.message : String(e);
    }
    return reply === '' ? undefined : JSON.parse(reply);
  }

  const bridge = {
    invoke,
    emit: (event, payload = null) => invoke('event.emit', { event, payload }),
    emitTo: (target, event, payload = null) => invoke('event.emit_to', { target, event, payload }),
    async listen(event, handler) {
      const id = nextListenerId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return () => { listeners.get(event)?.delete(id); };
    },
    dispatch(event, payload) {
      const handlers = listeners.get(event);
      if (!handlers) return;
      for (const handler of [...handlers.values()]) {
        try { handler({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__bannerfly', { value: Object.freeze(bridge), enumerable: false });
})();
)JS";

}  // namespace bf
