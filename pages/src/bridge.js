// The only door between a page and the host. The host injects
// window.__bannerfly at document start; tests replace it with a fake.
function host() {
  const h = globalThis.window?.__bannerfly;
  if (!h) throw new Error('bridge unavailable');
  return h;
}

export const invoke = (cmd, args = {}) => host().invoke(cmd, args);
export const emit = (event, payload = null) => host().emit(event, payload);
export const emitTo = (label, event, payload = null) => host().emitTo(label, event, payload);
export const listen = (event, handler) => host().listen(event, handler);
