// The script injected at document start into every page the host serves. It
// defines window.__bannerfly, the pages' only door to the host.
#pragma once

#include <string>
#include <string_view>

namespace bf {

// Messages go to the reply-capable handler "bannerfly" as {cmd, args, key}
// with args as JSON text and key the view's bridge key; the reply is the
// result's JSON text, or "" for undefined. Events arrive through
// dispatch(), called by the host.
//
// The handler is visible in every frame, so the host answers only messages
// that carry the key. The key lives in this closure alone, and postMessage
// is bound before any page script runs, so no script can wrap it to read
// the key on its way out.
inline constexpr std::string_view kPageBridgeScript = R"JS(
(() => {
  if (window.__bannerfly) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bannerfly;
  const post = channel ? channel.postMessage.bind(channel) : null;
  const key = '@BRIDGE_KEY@';
  const listeners = new Map();
  let nextListenerId = 1;

  async function invoke(cmd, args = {}) {
    if (!post) throw 'bridge unavailable';
    let reply;
    try {
      reply = await post({ cmd: String(cmd), args: JSON.stringify(args ?? {}), key });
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

// The script for one web view, holding its key (hex digits only).
inline std::string page_bridge_script(std::string_view key) {
  constexpr std::string_view kSlot = "@BRIDGE_KEY@";
  std::string script(kPageBridgeScript);
  script.replace(script.find(kSlot), kSlot.size(), key);
  return script;
}

}  // namespace bf
