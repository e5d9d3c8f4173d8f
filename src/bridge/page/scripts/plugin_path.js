// Page script of the path group: the platform's path separator and path-list delimiter.
Object.defineProperty(window.__ZUNELO_BRIDGE__.plugins, "path", {
  value: Object.freeze({ sep: __FILL_PATH_SEP__, delimiter: __FILL_PATH_DELIMITER__ }),
});
