// Page script of the window group: elements marked with data-zunelo-drag-region move the
// window when dragged and toggle its maximised state on a double click. Only the element
// that was pressed counts, not its ancestors; the value "false" switches a region off.
const B = window.__ZUNELO_BRIDGE__;
const platformName = __FILL_PLATFORM_NAME__;
const attribute = "data-zunelo-drag-region";

function isDragRegion(target) {
  if (!target || typeof target.getAttribute !== "function") {
    return false;
  }
  const value = target.getAttribute(attribute);
  return value !== null && value !== "false";
}

function consume(event, command) {
  event.preventDefault();
  event.stopImmediatePropagation();
  B.invoke(command, {});
}

if (platformName === "windows") {
  document.addEventListener("mousedown", (event) => {
    if (!isDragRegion(event.target) || event.button !== 0) {
      return;
    }
    if (event.detail === 1) {
      consume(event, "plugin:window|start_dragging");
    } else if (event.detail === 2) {
      consume(event, "plugin:window|internal_toggle_maximize");
    }
  });
} else {
  // Here the window manager takes the pointer once dragging starts, so the second press of a
  // double click is only seen as its release: maximise on mouseup.
  document.addEventListener("mousedown", (event) => {
    if (isDragRegion(event.target) && event.button === 0 && event.detail === 1) {
      consume(event, "plugin:window|start_dragging");
    }
  });
  document.addEventListener("mouseup", (event) => {
    if (isDragRegion(event.target) && event.button === 0 && event.detail === 2) {
      consume(event, "plugin:window|internal_toggle_maximize");
    }
  });
}
