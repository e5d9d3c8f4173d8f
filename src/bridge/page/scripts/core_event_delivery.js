// The function the host calls to deliver an event to the listeners it names by id.
(function () {
  const B = window.__ZUNELO_BRIDGE__;
  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  function deliver(eventData, ids) {
    const registry = window.__ZUNELO_EVENT_LISTENERS__;
    const listeners = registry && own(registry, eventData.event) ? registry[eventData.event] : {};
    for (const id of ids) {
      if (!own(listeners, id)) {
        continue;
      }
      eventData.id = id;
      B.runCallback(listeners[id].handlerId, eventData);
    }
  }

  Object.defineProperty(window, "__ZUNELO_EVENT_DELIVER__", { value: deliver });
})();
