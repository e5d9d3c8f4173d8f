// Core page API: window.__ZUNELO__, a set of namespaces over the bridge object's invoke.
// Each function is a thin layer: it calls one host command and shapes the result. The menu and
// tray namespaces, whose groups nothing in this program answers, are in page_api_menu.js and
// page_api_tray.js (see the end of this file).
(function () {
  const bridge = () => window.__ZUNELO_BRIDGE__;
  const SERIALIZE_TO_BRIDGE = "__zuneloToBridge__";
  const EVENT_PREFIX = "zunelo://";

  // ---- mocks -------------------------------------------------------------------------------
  // While a mock handler is set, every call of this API goes to it instead of the host.
  let mockHandler = null;
  let mockedLabels = null;

  // ---- core --------------------------------------------------------------------------------
  function invoke(cmd, args = {}, options) {
    if (mockHandler !== null) {
      return Promise.resolve().then(() => mockHandler(cmd, args, options));
    }
    return bridge().invoke(cmd, args, options);
  }

  // Methods that only call one host command come from tables: method name -> command of
  // `group`, or [command, ...names] to send the call's arguments under those names in order
  // ("...name" takes the rest). The object's `fields` (its label, resource id...) go first;
  // `names` serves the entries that give only a command. Other entries are kept as they are.
  function forwarders(group, table, { fields = [], names = [] } = {}) {
    const out = {};
    for (const [method, entry] of Object.entries(table)) {
      if (typeof entry !== "string" && !Array.isArray(entry)) {
        out[method] = entry;
        continue;
      }
      const [command, ...argNames] = Array.isArray(entry) ? entry : [entry, ...names];
      const cmd = `plugin:${group}|${command}`;
      out[method] = function (...values) {
        const args = {};
        for (const field of fields) {
          args[field] = this[field];
        }
        argNames.forEach((name, at) => {
          if (name.startsWith("...")) {
            args[name.slice(3)] = values.slice(at);
          } else {
            args[name] = values[at];
          }
        });
        return invoke(cmd, args);
      };
    }
    return out;
  }

  // Like Object.assign, but puts the methods on the prototype as a class body does: writable,
  // configurable, not enumerable.
  function defineMethods(proto, ...sources) {
    for (const methods of sources) {
      for (const [name, value] of Object.entries(methods)) {
        Object.defineProperty(proto, name, { value, writable: true, configurable: true });
      }
    }
  }

  function transformCallback(callback, once = false) {
    return bridge().transformCallback(callback, once);
  }

  function unregisterCallback(id) {
    bridge().unregisterCallback(id);
  }

  function convertFileSrc(filePath, protocol = "asset") {
    return bridge().convertFileSrc(filePath, protocol);
  }

  function isHosted() {
    return !!globalThis.__ZUNELO_HOSTED__;
  }

  // Receives an ordered stream of messages from the host. Large messages take a detour through
  // a fetch and may arrive after later ones, so early arrivals wait until their turn.
  class Channel {
    #onmessage = () => {};
    #nextIndex = 0;
    #early = new Map();
    #endIndex = null;

    constructor(onmessage) {
      this.id = transformCallback((data) => this.#receive(data));
      if (typeof onmessage === "function") {
        this.#onmessage = onmessage;
      }
    }

    get onmessage() {
      return this.#onmessage;
    }

    set onmessage(handler) {
      this.#onmessage = handler;
    }

    #receive(data) {
      if (data === null || typeof data !== "object" || typeof data.index !== "number") {
        return;
      }
      if (data.end) {
        this.#endIndex = data.index;
      } else if (data.index === this.#nextIndex) {
        this.#hand(data.message);
        while (this.#early.has(this.#nextIndex)) {
          const message = this.#early.get(this.#nextIndex);
          this.#early.delete(this.#nextIndex);
          this.#hand(message);
        }
      } else if (data.index > this.#nextIndex) {
        this.#early.set(data.index, data.message);
      }
      if (this.#endIndex !== null && this.#nextIndex >= this.#endIndex) {
        this.cleanupCallback();
      }
    }

    #hand(message) {
      this.#nextIndex += 1;
      this.#onmessage(message);
    }

    cleanupCallback() {
      unregisterCallback(this.id);
    }

    [SERIALIZE_TO_BRIDGE]() {
      return `__CHANNEL__:${this.id}`;
    }

    toJSON() {
      return this[SERIALIZE_TO_BRIDGE]();
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }

    unregister() {
      return invoke(`plugin:${this.plugin}|remove_listener`, {
        event: this.event,
        channelId: this.channelId,
      });
    }
  }

  async function addPluginListener(plugin, event, callback) {
    const handler = new Channel(callback);
    try {
      await invoke(`plugin:${plugin}|register_listener`, { event, handler });
    } catch (error) {
      handler.cleanupCallback();
      throw error;
    }
    return new PluginListener(plugin, event, handler.id);
  }

  function checkPermissions(plugin) {
    return invoke(`plugin:${plugin}|check_permissions`);
  }

  function requestPermissions(plugin) {
    return invoke(`plugin:${plugin}|request_permissions`);
  }

  // A host-side object known to the page by its resource id.
  class Resource {
    #rid;

    constructor(rid) {
      this.#rid = rid;
    }

    get rid() {
      return this.#rid;
    }
  }
  defineMethods(Resource.prototype, forwarders("resources", { close: "close" }, { fields: ["rid"] }));

  // ---- dpi ---------------------------------------------------------------------------------
  // Sizes and positions in logical or physical pixels: four classes alike but for their kind
  // and their two fields. Physical = logical * scale factor. The host reads { kind: fields }.
  function unitClass(kind, measure, [a, b], counterpart) {
    const convert = (unit, scaleFactor) => {
      const Other = counterpart();
      return kind === "Logical"
        ? new Other(unit[a] * scaleFactor, unit[b] * scaleFactor)
        : new Other(unit[a] / scaleFactor, unit[b] / scaleFactor);
    };
    const Unit = class {
      // (a, b), or one object carrying both fields.
      constructor(first, second) {
        if (first !== null && typeof first === "object") {
          ({ [a]: first, [b]: second } = first);
        }
        this.type = kind;
        this[a] = first;
        this[b] = second;
      }
      toLogical(scaleFactor) {
        return kind === "Logical" ? this : convert(this, scaleFactor);
      }
      toPhysical(scaleFactor) {
        return kind === "Physical" ? this : convert(this, scaleFactor);
      }
      [SERIALIZE_TO_BRIDGE]() {
        return { [kind]: { [a]: this[a], [b]: this[b] } };
      }
    };
    Object.defineProperty(Unit, "name", { value: `${kind}${measure}` });
    return Unit;
  }
  const LogicalSize = unitClass("Logical", "Size", ["width", "height"], () => PhysicalSize);
  const PhysicalSize = unitClass("Physical", "Size", ["width", "height"], () => LogicalSize);
  const LogicalPosition = unitClass("Logical", "Position", ["x", "y"], () => PhysicalPosition);
  const PhysicalPosition = unitClass("Physical", "Position", ["x", "y"], () => LogicalPosition);

  // ---- event -------------------------------------------------------------------------------
  const WindowEvent = Object.freeze({
    WINDOW_RESIZED: `${EVENT_PREFIX}resize`,
    WINDOW_MOVED: `${EVENT_PREFIX}move`,
    WINDOW_CLOSE_REQUESTED: `${EVENT_PREFIX}close-requested`,
    WINDOW_DESTROYED: `${EVENT_PREFIX}destroyed`,
    WINDOW_FOCUS: `${EVENT_PREFIX}focus`,
    WINDOW_BLUR: `${EVENT_PREFIX}blur`,
    WINDOW_SCALE_FACTOR_CHANGED: `${EVENT_PREFIX}scale-change`,
    WINDOW_THEME_CHANGED: `${EVENT_PREFIX}theme-changed`,
    WINDOW_CREATED: `${EVENT_PREFIX}window-created`,
    WEBVIEW_CREATED: `${EVENT_PREFIX}webview-created`,
    DRAG_ENTER: `${EVENT_PREFIX}drag-enter`,
    DRAG_OVER: `${EVENT_PREFIX}drag-over`,
    DRAG_DROP: `${EVENT_PREFIX}drag-drop`,
    DRAG_LEAVE: `${EVENT_PREFIX}drag-leave`,
  });

  // Events of window and webview objects that never travel to the host.
  const LOCAL_EVENTS = new Set([`${EVENT_PREFIX}created`, `${EVENT_PREFIX}error`]);

  const TargetKind = Object.freeze({
    Any: "Any",
    AnyLabel: "AnyLabel",
    App: "App",
    Window: "Window",
    Webview: "Webview",
    WebviewWindow: "WebviewWindow",
  });

  // A label alone means anything carrying that label.
  function eventTarget(target) {
    if (target === undefined || target === null) {
      return { kind: TargetKind.Any };
    }
    if (typeof target === "string") {
      return { kind: TargetKind.AnyLabel, label: target };
    }
    return target;
  }

  function unlisten(event, eventId) {
    window.__ZUNELO_EVENT_INTERNALS__.unregisterListener(event, eventId);
    return invoke("plugin:event|unlisten", { event, eventId });
  }

  async function listen(event, handler, options = {}) {
    const handlerId = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke("plugin:event|listen", {
        event,
        target: eventTarget(options.target),
        handler: handlerId,
      });
    } catch (error) {
      unregisterCallback(handlerId);
      throw error;
    }
    return () => unlisten(event, eventId);
  }

  function once(event, handler, options = {}) {
    return listen(
      event,
      (eventData) => {
        unlisten(event, eventData.id);
        handler(eventData);
      },
      options,
    );
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event, payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target: eventTarget(target), event, payload });
  }

  // Several listeners that go away together.
  async function listenAll(registrations) {
    const unlisteners = await Promise.all(registrations);
    return () => Promise.all(unlisteners.map((stop) => stop())).then(() => undefined);
  }

  // ---- image -------------------------------------------------------------------------------
  function bytesOf(value) {
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (ArrayBuffer.isView(value)) {
      return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    }
    return value;
  }

  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke("plugin:image|new", { rgba: bytesOf(rgba), width, height }));
    }

    static async fromBytes(bytes) {
      return new Image(await invoke("plugin:image|from_bytes", { bytes: bytesOf(bytes) }));
    }

    static async fromPath(path) {
      return new Image(await invoke("plugin:image|from_path", { path }));
    }

    async rgba() {
      const data = await invoke("plugin:image|rgba", { rid: this.rid });
      return new Uint8Array(data);
    }
  }
  defineMethods(Image.prototype, forwarders("image", { size: "size" }, { fields: ["rid"] }));

  // What to send for an image argument: nothing, a path, bytes, or an image resource id.
  function imageArg(image) {
    if (image === undefined || image === null || typeof image === "string") {
      return image;
    }
    if (image instanceof Image) {
      return image.rid;
    }
    return bytesOf(image);
  }

  // ---- window ------------------------------------------------------------------------------
  function labels() {
    if (mockedLabels !== null) {
      return mockedLabels;
    }
    const metadata = bridge().metadata;
    return { window: metadata.currentWindow.label, webview: metadata.currentWebview.label };
  }

  function monitorOf(raw) {
    if (raw === null || raw === undefined) {
      return null;
    }
    const workArea = raw.workArea || { position: raw.position, size: raw.size };
    return {
      name: raw.name === undefined ? null : raw.name,
      scaleFactor: raw.scaleFactor,
      position: new PhysicalPosition(raw.position),
      size: new PhysicalSize(raw.size),
      workArea: { position: new PhysicalPosition(workArea.position), size: new PhysicalSize(workArea.size) },
    };
  }

  class CloseRequestedEvent {
    #preventDefault = false;

    constructor(event) {
      this.event = event.event;
      this.id = event.id;
    }

    preventDefault() {
      this.#preventDefault = true;
    }

    isPreventDefault() {
      return this.#preventDefault;
    }
  }

  // Shared by windows and webviews: host events with their own target, plus the two local
  // events.
  function addEventMethods(proto, targetKind) {
    proto._localListeners = function (event) {
      if (!Object.prototype.hasOwnProperty.call(this, "_local")) {
        Object.defineProperty(this, "_local", { value: Object.create(null) });
      }
      return (this._local[event] ||= []);
    };
    proto.listen = function (event, handler) {
      if (LOCAL_EVENTS.has(event)) {
        const handlers = this._localListeners(event);
        handlers.push(handler);
        return Promise.resolve(() => {
          const at = handlers.indexOf(handler);
          if (at !== -1) handlers.splice(at, 1);
        });
      }
      return listen(event, handler, { target: { kind: targetKind, label: this.label } });
    };
    proto.once = function (event, handler) {
      if (LOCAL_EVENTS.has(event)) {
        let stop = () => {};
        const result = this.listen(event, (eventData) => {
          stop();
          handler(eventData);
        });
        return result.then((unlistenFn) => (stop = unlistenFn));
      }
      return once(event, handler, { target: { kind: targetKind, label: this.label } });
    };
    proto.emit = function (event, payload) {
      if (LOCAL_EVENTS.has(event)) {
        for (const handler of [...this._localListeners(event)]) {
          handler({ event, id: -1, payload });
        }
        return Promise.resolve();
      }
      return emit(event, payload);
    };
    proto.emitTo = function (target, event, payload) {
      if (LOCAL_EVENTS.has(event)) {
        return this.emit(event, payload);
      }
      return emitTo(target, event, payload);
    };
    proto.onDragDropEvent = function (handler) {
      const position = (payload) => new PhysicalPosition(payload.position);
      return listenAll([
        this.listen(WindowEvent.DRAG_ENTER, (e) =>
          handler({ ...e, payload: { type: "enter", paths: e.payload.paths, position: position(e.payload) } }),
        ),
        this.listen(WindowEvent.DRAG_OVER, (e) =>
          handler({ ...e, payload: { type: "over", position: position(e.payload) } }),
        ),
        this.listen(WindowEvent.DRAG_DROP, (e) =>
          handler({ ...e, payload: { type: "drop", paths: e.payload.paths, position: position(e.payload) } }),
        ),
        this.listen(WindowEvent.DRAG_LEAVE, (e) => handler({ ...e, payload: { type: "leave" } })),
      ]);
    };
  }

  // Creation through the host announces itself with the local events created / error.
  function announceCreation(object, command, args) {
    invoke(command, args)
      .then(() => object.emit(`${EVENT_PREFIX}created`))
      .catch((error) => object.emit(`${EVENT_PREFIX}error`, error));
  }

  class Window {
    constructor(label, options = {}) {
      this.label = label;
      if (!options.skip) {
        announceCreation(this, "plugin:window|create", { options: { ...options, label } });
      }
    }

    static getCurrent() {
      return getCurrentWindow();
    }

    static async getAll() {
      return getAllWindows();
    }

    static async getByLabel(label) {
      return (await getAllWindows()).find((w) => w.label === label) || null;
    }

    static getFocusedWindow() {
      return getAllWindows().then(async (windows) => {
        for (const w of windows) {
          if (await w.isFocused()) return w;
        }
        return null;
      });
    }

    async scaleFactor() {
      return invoke("plugin:window|scale_factor", { label: this.label });
    }
    async innerPosition() {
      return new PhysicalPosition(await invoke("plugin:window|inner_position", { label: this.label }));
    }
    async outerPosition() {
      return new PhysicalPosition(await invoke("plugin:window|outer_position", { label: this.label }));
    }
    async innerSize() {
      return new PhysicalSize(await invoke("plugin:window|inner_size", { label: this.label }));
    }
    async outerSize() {
      return new PhysicalSize(await invoke("plugin:window|outer_size", { label: this.label }));
    }
    async currentMonitor() {
      return monitorOf(await invoke("plugin:window|current_monitor", { label: this.label }));
    }
    async primaryMonitor() {
      return monitorOf(await invoke("plugin:window|primary_monitor", { label: this.label }));
    }
    async monitorFromPoint(x, y) {
      return monitorOf(await invoke("plugin:window|monitor_from_point", { label: this.label, x, y }));
    }
    async availableMonitors() {
      const monitors = await invoke("plugin:window|available_monitors", { label: this.label });
      return monitors.map(monitorOf);
    }
    async cursorPosition() {
      return new PhysicalPosition(await invoke("plugin:window|cursor_position", { label: this.label }));
    }

    setIcon(icon) {
      return invoke("plugin:window|set_icon", { label: this.label, value: imageArg(icon) });
    }
    setOverlayIcon(icon) {
      return invoke("plugin:window|set_overlay_icon", { label: this.label, value: imageArg(icon) });
    }

    onResized(handler) {
      return this.listen(WindowEvent.WINDOW_RESIZED, (e) =>
        handler({ ...e, payload: new PhysicalSize(e.payload) }),
      );
    }
    onMoved(handler) {
      return this.listen(WindowEvent.WINDOW_MOVED, (e) =>
        handler({ ...e, payload: new PhysicalPosition(e.payload) }),
      );
    }
    // The host keeps the window open while such a listener exists and asks the page; unless
    // the handler calls preventDefault, the page answers that the window may close, with the
    // one-time token the host gave this request.
    onCloseRequested(handler) {
      return this.listen(WindowEvent.WINDOW_CLOSE_REQUESTED, async (event) => {
        const token = event.__zuneloCloseToken;
        const closeEvent = new CloseRequestedEvent(event);
        await handler(closeEvent);
        if (!closeEvent.isPreventDefault() && token !== undefined) {
          await invoke("plugin:zunelo-close|allow", { label: this.label, token });
        }
      });
    }
    onFocusChanged(handler) {
      return listenAll([
        this.listen(WindowEvent.WINDOW_FOCUS, (e) => handler({ ...e, payload: true })),
        this.listen(WindowEvent.WINDOW_BLUR, (e) => handler({ ...e, payload: false })),
      ]);
    }
    onScaleChanged(handler) {
      return this.listen(WindowEvent.WINDOW_SCALE_FACTOR_CHANGED, (e) =>
        handler({ ...e, payload: { scaleFactor: e.payload.scaleFactor, size: new PhysicalSize(e.payload.size) } }),
      );
    }
    onThemeChanged(handler) {
      return this.listen(WindowEvent.WINDOW_THEME_CHANGED, handler);
    }
  }
  addEventMethods(Window.prototype, TargetKind.Window);

  // Method name -> command of the window group, sent with the window's label.
  const WINDOW_QUERIES = {
    title: "title",
    theme: "theme",
    isFullscreen: "is_fullscreen",
    isMinimized: "is_minimized",
    isMaximized: "is_maximized",
    isFocused: "is_focused",
    isDecorated: "is_decorated",
    isResizable: "is_resizable",
    isMaximizable: "is_maximizable",
    isMinimizable: "is_minimizable",
    isClosable: "is_closable",
    isVisible: "is_visible",
    isEnabled: "is_enabled",
    isAlwaysOnTop: "is_always_on_top",
    center: "center",
    maximize: "maximize",
    unmaximize: "unmaximize",
    toggleMaximize: "toggle_maximize",
    minimize: "minimize",
    unminimize: "unminimize",
    show: "show",
    hide: "hide",
    close: "close",
    destroy: "destroy",
    startDragging: "start_dragging",
  };
  // Setters: the one argument goes as `value`.
  const WINDOW_SETTERS = {
    setTitle: "set_title",
    setResizable: "set_resizable",
    setEnabled: "set_enabled",
    setMaximizable: "set_maximizable",
    setMinimizable: "set_minimizable",
    setClosable: "set_closable",
    setDecorations: "set_decorations",
    setShadow: "set_shadow",
    setEffects: "set_effects",
    setAlwaysOnTop: "set_always_on_top",
    setAlwaysOnBottom: "set_always_on_bottom",
    setContentProtected: "set_content_protected",
    setSize: "set_size",
    setMinSize: "set_min_size",
    setMaxSize: "set_max_size",
    setPosition: "set_position",
    setFullscreen: "set_fullscreen",
    setSimpleFullscreen: "set_simple_fullscreen",
    setFocus: "set_focus",
    setFocusable: "set_focusable",
    setSkipTaskbar: "set_skip_taskbar",
    setCursorGrab: "set_cursor_grab",
    setCursorVisible: "set_cursor_visible",
    setCursorIcon: "set_cursor_icon",
    setBackgroundColor: "set_background_color",
    setIgnoreCursorEvents: "set_ignore_cursor_events",
    setBadgeCount: "set_badge_count",
    setBadgeLabel: "set_badge_label",
    setProgressBar: "set_progress_bar",
    setVisibleOnAllWorkspaces: "set_visible_on_all_workspaces",
    setTitleBarStyle: "set_title_bar_style",
    setTheme: "set_theme",
  };
  // Assigned, so enumerable, unlike class-body methods: a for...in over a window lists these,
  // and pages may rely on it.
  Object.assign(
    Window.prototype,
    forwarders("window", WINDOW_QUERIES, { fields: ["label"] }),
    forwarders("window", WINDOW_SETTERS, { fields: ["label"], names: ["value"] }),
  );
  // More setters; these are not enumerable, like the class-body methods.
  const WINDOW_VALUE_METHODS = {
    requestUserAttention: "request_user_attention",
    setSizeConstraints: "set_size_constraints",
    setCursorPosition: "set_cursor_position",
    startResizeDragging: "start_resize_dragging",
  };
  defineMethods(
    Window.prototype,
    forwarders("window", WINDOW_VALUE_METHODS, { fields: ["label"], names: ["value"] }),
  );

  function getCurrentWindow() {
    return new Window(labels().window, { skip: true });
  }

  async function getAllWindows() {
    const all = await invoke("plugin:window|get_all_windows");
    return all.map((label) => new Window(label, { skip: true }));
  }

  // ---- webview -----------------------------------------------------------------------------
  class Webview {
    constructor(window, label, options = {}) {
      this.window = window;
      this.label = label;
      if (!options.skip) {
        announceCreation(this, "plugin:webview|create_webview", {
          windowLabel: window.label,
          options: { ...options, label },
        });
      }
    }

    static getCurrent() {
      return getCurrentWebview();
    }

    static getAll() {
      return getAllWebviews();
    }

    static async getByLabel(label) {
      return (await getAllWebviews()).find((w) => w.label === label) || null;
    }

    async position() {
      return new PhysicalPosition(await invoke("plugin:webview|webview_position", { label: this.label }));
    }
    async size() {
      return new PhysicalSize(await invoke("plugin:webview|webview_size", { label: this.label }));
    }
    reparent(window) {
      const windowLabel = typeof window === "string" ? window : window.label;
      return invoke("plugin:webview|reparent", { label: this.label, window: windowLabel });
    }
  }
  addEventMethods(Webview.prototype, TargetKind.Webview);

  // Method name -> command of the webview group, sent with the webview's label.
  const WEBVIEW_QUERIES = {
    close: "webview_close",
    show: "webview_show",
    hide: "webview_hide",
    setFocus: "set_webview_focus",
    print: "print",
  };
  // Setters: the one argument goes as `value` (the colour as `color`).
  const WEBVIEW_SETTERS = {
    setSize: "set_webview_size",
    setPosition: "set_webview_position",
    setAutoResize: "set_webview_auto_resize",
    setZoom: "set_webview_zoom",
    setBackgroundColor: ["set_webview_background_color", "color"],
  };
  // Sent without a label.
  const WEBVIEW_UNLABELLED = {
    clearAllBrowsingData: "clear_all_browsing_data",
    toggleDevtools: "internal_toggle_devtools",
  };
  defineMethods(
    Webview.prototype,
    forwarders("webview", WEBVIEW_QUERIES, { fields: ["label"] }),
    forwarders("webview", WEBVIEW_SETTERS, { fields: ["label"], names: ["value"] }),
    forwarders("webview", WEBVIEW_UNLABELLED),
  );

  function getCurrentWebview() {
    const current = labels();
    return new Webview(new Window(current.window, { skip: true }), current.webview, { skip: true });
  }

  async function getAllWebviews() {
    const all = await invoke("plugin:webview|get_all_webviews");
    return all.map(
      (w) => new Webview(new Window(w.windowLabel, { skip: true }), w.label, { skip: true }),
    );
  }

  // ---- webviewWindow -----------------------------------------------------------------------
  // A window together with its one webview, both carrying the same label.
  class WebviewWindow extends Webview {
    constructor(label, options = {}) {
      super(new Window(label, { skip: true }), label, { skip: true });
      if (!options.skip) {
        announceCreation(this, "plugin:webview|create_webview_window", {
          options: { ...options, label },
        });
      }
    }

    static getCurrent() {
      return getCurrentWebviewWindow();
    }

    static async getAll() {
      const all = await invoke("plugin:webview|get_all_webviews");
      return all
        .filter((w) => w.windowLabel === w.label)
        .map((w) => new WebviewWindow(w.label, { skip: true }));
    }

    static async getByLabel(label) {
      return (await WebviewWindow.getAll()).find((w) => w.label === label) || null;
    }
  }
  // The window's own methods win over the webview's (close, show, setSize...); position() and
  // size() stay the webview's.
  for (const name of Object.getOwnPropertyNames(Window.prototype)) {
    if (name !== "constructor") {
      Object.defineProperty(
        WebviewWindow.prototype,
        name,
        Object.getOwnPropertyDescriptor(Window.prototype, name),
      );
    }
  }
  addEventMethods(WebviewWindow.prototype, TargetKind.WebviewWindow);

  function getCurrentWebviewWindow() {
    const current = labels();
    return new WebviewWindow(current.webview, { skip: true });
  }

  // ---- app ---------------------------------------------------------------------------------
  const app = forwarders("app", {
    getVersion: "version",
    getName: "name",
    getIdentifier: "identifier",
    getShellVersion: "shell_version",
    getBundleType: "bundle_type",
    defaultWindowIcon: async () => {
      const rid = await invoke("plugin:app|default_window_icon");
      return rid === null || rid === undefined ? null : new Image(rid);
    },
    show: "app_show",
    hide: "app_hide",
    setTheme: ["set_app_theme", "theme"],
    setDockVisibility: ["set_dock_visibility", "visible"],
    fetchDataStoreIdentifiers: "fetch_data_store_identifiers",
    removeDataStore: ["remove_data_store", "uuid"],
  });

  // ---- path --------------------------------------------------------------------------------
  const BaseDirectory = Object.freeze({
    Audio: "Audio",
    Cache: "Cache",
    Config: "Config",
    Data: "Data",
    LocalData: "LocalData",
    Document: "Document",
    Download: "Download",
    Picture: "Picture",
    Public: "Public",
    Video: "Video",
    Resource: "Resource",
    Temp: "Temp",
    AppConfig: "AppConfig",
    AppData: "AppData",
    AppLocalData: "AppLocalData",
    AppCache: "AppCache",
    AppLog: "AppLog",
    Desktop: "Desktop",
    Executable: "Executable",
    Font: "Font",
    Home: "Home",
    Runtime: "Runtime",
    Template: "Template",
  });

  const resolveDirectory = (directory, path) =>
    invoke("plugin:path|resolve_directory", { directory, path });

  const path = forwarders("path", {
    BaseDirectory,
    sep: () => bridge().plugins.path.sep,
    delimiter: () => bridge().plugins.path.delimiter,
    resolve: ["resolve", "...paths"],
    normalize: ["normalize", "path"],
    join: ["join", "...paths"],
    dirname: ["dirname", "path"],
    extname: ["extname", "path"],
    basename: ["basename", "path", "ext"],
    isAbsolute: ["is_absolute", "path"],
    resolveResource: (resourcePath) => resolveDirectory(BaseDirectory.Resource, resourcePath),
  });
  for (const directory of Object.keys(BaseDirectory)) {
    const name = `${directory[0].toLowerCase()}${directory.slice(1)}Dir`;
    path[name] = () => resolveDirectory(directory);
  }

  // ---- mocks -------------------------------------------------------------------------------
  const mocks = {
    // handler(cmd, args, options) answers every call; a throw or rejection rejects it.
    mockIPC(handler) {
      mockHandler = handler;
    },
    // Makes getCurrentWindow() and getCurrentWebview() report `current`.
    mockWindows(current) {
      mockedLabels = { window: current, webview: current };
    },
    clearMocks() {
      mockHandler = null;
      mockedLabels = null;
    },
  };

  // ---- sections in scripts of their own ----------------------------------------------------
  // The menu and tray namespaces call groups that nothing in this program answers; they are
  // built by page_api_menu.js and page_api_tray.js, run right after this script. Each hands its
  // builder to SECTION_HANDOFF, gets the helpers it shares with this file, and fills the place
  // kept for it below, so that the object's members keep their order. The hand-off goes once
  // every section has come.
  const SECTION_HANDOFF = "__zuneloSection__";
  const sectionsToCome = new Set(["menu", "tray"]);
  const sectionHelpers = Object.freeze({ invoke, forwarders, defineMethods, imageArg, Channel, Resource });

  const api = {
    app: Object.freeze(app),
    core: Object.freeze({
      invoke,
      transformCallback,
      convertFileSrc,
      isHosted,
      checkPermissions,
      requestPermissions,
      addPluginListener,
      SERIALIZE_TO_BRIDGE,
      Channel,
      PluginListener,
      Resource,
    }),
    dpi: Object.freeze({ LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition }),
    event: Object.freeze({ WindowEvent, TargetKind, listen, once, emit, emitTo }),
    image: Object.freeze({ Image }),
    menu: undefined,
    mocks: Object.freeze(mocks),
    path: Object.freeze(path),
    tray: undefined,
    webview: Object.freeze({ Webview, getCurrentWebview, getAllWebviews }),
    webviewWindow: Object.freeze({ WebviewWindow, getCurrentWebviewWindow }),
    window: Object.freeze({ Window, CloseRequestedEvent, getCurrentWindow, getAllWindows }),
  };
  Object.defineProperty(api, SECTION_HANDOFF, {
    configurable: true,
    value(name, build) {
      if (!sectionsToCome.delete(name)) {
        return;
      }
      api[name] = Object.freeze(build(sectionHelpers));
      if (sectionsToCome.size === 0) {
        delete api[SECTION_HANDOFF];
      }
    },
  });
  window.__ZUNELO__ = api;
})();
