// Menu section of the page API: window.__ZUNELO__.menu, menus and their items as host
// resources, clicks coming back on a channel. Nothing in this program answers it today: the
// table grants the menu group to app-origin pages, but the group is registered with no
// commands, so every call is refused as a command it does not have. Runs right after
// page_api.js, which keeps this namespace's place and lends the helpers used here.
(function () {
  const api = window.__ZUNELO__;
  if (!api || typeof api.__zuneloSection__ !== "function") {
    return;
  }
  api.__zuneloSection__("menu", ({ invoke, forwarders, defineMethods, imageArg, Channel, Resource }) => {
    const itemsArg = (items) => (Array.isArray(items) ? items : [items]).map((i) => [i.rid, i.kind]);

    // Menus and their items are host resources; clicks come back on a channel.
    class MenuItemBase extends Resource {
      #id;
      #kind;

      constructor(rid, id, kind) {
        super(rid);
        this.#id = id;
        this.#kind = kind;
      }

      get id() {
        return this.#id;
      }

      get kind() {
        return this.#kind;
      }

      static async _create(Class, kind, options = {}) {
        const handler = new Channel();
        if (options && typeof options.action === "function") {
          handler.onmessage = options.action;
        }
        const { action, ...rest } = options || {};
        const items = rest.items ? rest.items.map((i) => (i.rid !== undefined ? [i.rid, i.kind] : i)) : undefined;
        const [rid, id] = await invoke("plugin:menu|new", {
          kind,
          options: { ...rest, items, icon: imageArg(rest.icon) },
          handler,
        });
        return new Class(rid, id, kind);
      }
    }
    // Sent with the item's rid and kind.
    const MENU_ITEM_METHODS = {
      text: "text",
      setText: ["set_text", "text"],
      isEnabled: "is_enabled",
      setEnabled: ["set_enabled", "enabled"],
      setAccelerator: ["set_accelerator", "accelerator"],
    };
    defineMethods(MenuItemBase.prototype, forwarders("menu", MENU_ITEM_METHODS, { fields: ["rid", "kind"] }));

    // Methods of containers (menus and submenus).
    const containerMethods = {
      append(items) {
        return invoke("plugin:menu|append", { rid: this.rid, kind: this.kind, items: itemsArg(items) });
      },
      prepend(items) {
        return invoke("plugin:menu|prepend", { rid: this.rid, kind: this.kind, items: itemsArg(items) });
      },
      insert(items, position) {
        return invoke("plugin:menu|insert", {
          rid: this.rid,
          kind: this.kind,
          items: itemsArg(items),
          position,
        });
      },
      remove(item) {
        return invoke("plugin:menu|remove", { rid: this.rid, kind: this.kind, item: [item.rid, item.kind] });
      },
      ...forwarders(
        "menu",
        { removeAt: ["remove_at", "position"], items: "items", get: ["get", "id"] },
        { fields: ["rid", "kind"] },
      ),
      popup(at, window) {
        return invoke("plugin:menu|popup", {
          rid: this.rid,
          kind: this.kind,
          window: window ? window.label : null,
          at,
        });
      },
    };

    class Menu extends MenuItemBase {
      static new(options) {
        return MenuItemBase._create(Menu, "Menu", options);
      }
      static async default() {
        const [rid, id] = await invoke("plugin:menu|create_default");
        return new Menu(rid, id, "Menu");
      }
      setAsWindowMenu(window) {
        return invoke("plugin:menu|set_as_window_menu", {
          rid: this.rid,
          window: window ? window.label : null,
        });
      }
    }

    class Submenu extends MenuItemBase {
      static new(options) {
        return MenuItemBase._create(Submenu, "Submenu", options);
      }
      setIcon(icon) {
        return invoke("plugin:menu|set_icon", { rid: this.rid, kind: this.kind, icon: imageArg(icon) });
      }
    }
    Object.assign(Menu.prototype, containerMethods);
    Object.assign(Submenu.prototype, containerMethods);
    // Sent with the menu's rid alone.
    defineMethods(Menu.prototype, forwarders("menu", { setAsAppMenu: "set_as_app_menu" }, { fields: ["rid"] }));
    defineMethods(
      Submenu.prototype,
      forwarders(
        "menu",
        {
          setAsWindowsMenuForNSApp: "set_as_windows_menu_for_nsapp",
          setAsHelpMenuForNSApp: "set_as_help_menu_for_nsapp",
        },
        { fields: ["rid"] },
      ),
    );

    class MenuItem extends MenuItemBase {
      static new(options) {
        return MenuItemBase._create(MenuItem, "MenuItem", options);
      }
    }

    class CheckMenuItem extends MenuItemBase {
      static new(options) {
        return MenuItemBase._create(CheckMenuItem, "Check", options);
      }
    }
    defineMethods(
      CheckMenuItem.prototype,
      forwarders(
        "menu",
        { isChecked: "is_checked", setChecked: ["set_checked", "checked"] },
        { fields: ["rid"] },
      ),
    );

    class IconMenuItem extends MenuItemBase {
      static new(options) {
        return MenuItemBase._create(IconMenuItem, "Icon", options);
      }
      setIcon(icon) {
        return invoke("plugin:menu|set_icon", { rid: this.rid, kind: this.kind, icon: imageArg(icon) });
      }
    }

    class PredefinedMenuItem extends MenuItemBase {
      static new(options) {
        return MenuItemBase._create(PredefinedMenuItem, "Predefined", options);
      }
    }

    return { Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem };
  });
})();
