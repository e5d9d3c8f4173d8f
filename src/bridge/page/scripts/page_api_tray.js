// Tray section of the page API: window.__ZUNELO__.tray, tray icons as host resources, clicks
// coming back on a channel. Nothing in this program answers it today: the table grants the
// tray group to app-origin pages, but no service of that name is registered, so every call is
// refused with "plugin tray not found" (only the test shell registers a group of that name, a
// test-only one). Runs right after page_api_menu.js, after page_api.js, which keeps this
// namespace's place and lends the helpers used here.
(function () {
  const api = window.__ZUNELO__;
  if (!api || typeof api.__zuneloSection__ !== "function") {
    return;
  }
  api.__zuneloSection__("tray", ({ invoke, forwarders, defineMethods, imageArg, Channel, Resource }) => {
    class TrayIcon extends Resource {
      constructor(rid, id) {
        super(rid);
        this.id = id;
      }

      static async new(options = {}) {
        const handler = new Channel();
        const { action, ...rest } = options;
        if (typeof action === "function") {
          handler.onmessage = action;
        }
        const [rid, id] = await invoke("plugin:tray|new", {
          options: { ...rest, icon: imageArg(rest.icon), menu: rest.menu ? [rest.menu.rid, rest.menu.kind] : undefined },
          handler,
        });
        return new TrayIcon(rid, id);
      }

      static async getById(id) {
        const rid = await invoke("plugin:tray|get_by_id", { id });
        return rid === null || rid === undefined ? null : new TrayIcon(rid, id);
      }

      static removeById(id) {
        return invoke("plugin:tray|remove_by_id", { id });
      }

      setIcon(icon) {
        return invoke("plugin:tray|set_icon", { rid: this.rid, icon: imageArg(icon) });
      }
      setMenu(menu) {
        return invoke("plugin:tray|set_menu", { rid: this.rid, menu: menu ? [menu.rid, menu.kind] : null });
      }
    }
    // Sent with the icon's rid; the one argument under the name given.
    const TRAY_SETTERS = {
      setTooltip: ["set_tooltip", "tooltip"],
      setTitle: ["set_title", "title"],
      setVisible: ["set_visible", "visible"],
      setTempDirPath: ["set_temp_dir_path", "path"],
      setIconAsTemplate: ["set_icon_as_template", "asTemplate"],
      setShowMenuOnLeftClick: ["set_show_menu_on_left_click", "onLeft"],
    };
    defineMethods(TrayIcon.prototype, forwarders("tray", TRAY_SETTERS, { fields: ["rid"] }));

    return { TrayIcon };
  });
})();
