// Page script of the event group: forgets the page side of a listener before it is unlistened.
const B = window.__ZUNELO_BRIDGE__;
const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

function unregisterListener(event, eventId) {
  const registry = window.__ZUNELO_EVENT_LISTENERS__;
  if (!registry || !own(registry, event)) {
    return;
  }
  const listeners = registry[event];
  if (own(listeners, eventId)) {
    // The record stays; only its callback goes, so a late delivery finds nothing to call.
    B.unregisterCallback(listeners[eventId].handlerId);
  }
}

Object.defineProperty(window, "__ZUNELO_EVENT_INTERNALS__", {
  value: Object.freeze({ unregisterListener }),
});
