// The function the host calls to deliver an event to the listeners it names by id.
(function () {
  const B = window.__ZUNELO_BRIDGE__;
  const hasOwn = Object.prototype.hasOwnProperty;
  const own = (object, key) => hasOwn.call(object, key);
  const prototypeOf = Object.getPrototypeOf;

  // `question`, when the host holds a window's close back and asks this document about it:
  // the request's one-time token, which only an answer of this document can carry, and the
  // ids of the listeners that hold the close. A listener whose record or callback this
  // document does not have (one a sub-frame registered, one the page has dropped) holds
  // nothing: when no holder is live here, the document lets the window close at once.
  function deliver(eventData, ids, question) {
    const registry = window.__ZUNELO_EVENT_LISTENERS__;
    const listeners = registry && own(registry, eventData.event) ? registry[eventData.event] : {};
    const live = (id) => own(listeners, id) && B.callbacks.has(listeners[id].handlerId);
    let held = false;
    if (question !== undefined) {
      // Not enumerable: the event keeps the members the page knows.
      Object.defineProperty(eventData, "__zuneloCloseToken", { value: question.token });
      held = question.holders.some(live);
    }
    // An entry the registration script made has no prototype, so what a lookup finds is its
    // own: one lookup per listener, where an own() check costs as much as the rest of the call.
    const bare = prototypeOf(listeners) === null;
    for (const id of ids) {
      const record = bare || own(listeners, id) ? listeners[id] : undefined;
      if (record === undefined) {
        continue;
      }
      eventData.id = id;
      B.runCallback(record.handlerId, eventData);
    }
    if (question !== undefined && !held) {
      B.invoke("plugin:zunelo-close|allow", { token: question.token }).catch(() => {});
    }
  }

  Object.defineProperty(window, "__ZUNELO_EVENT_DELIVER__", { value: deliver });
})();
