(function installModulePreloadFallback() {
  const relList = document.createElement("link").relList;
  if (relList && relList.supports && relList.supports("modulepreload")) {
    return;
  }
  for (const link of document.querySelectorAll('link[rel="modulepreload"]')) {
    preload(link);
  }
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type !== "childList") {
        continue;
      }
      for (const node of record.addedNodes) {
        if (node.tagName === "LINK" && node.rel === "modulepreload") {
          preload(node);
        }
      }
    }
  }).observe(document, { childList: true, subtree: true });

  function requestOptions(link) {
    const options = {};
    if (link.integrity) options.integrity = link.integrity;
    if (link.referrerPolicy) options.referrerPolicy = link.referrerPolicy;
    if (link.crossOrigin === "use-credentials") options.credentials = "include";
    else if (link.crossOrigin === "anonymous") options.credentials = "omit";
    else options.credentials = "same-origin";
    return options;
  }

  function preload(link) {
    if (link.dataset.preloaded) return;
    link.dataset.preloaded = "1";
    fetch(link.href, requestOptions(link));
  }
})();

let greetInputEl;
let greetMsgEl;

async function greet() {
  if (greetInputEl && greetMsgEl) {
    greetMsgEl.textContent = await window.__ZUNELO_BRIDGE__.invoke("greet", {
      name: greetInputEl.value,
    });
  }
}

window.addEventListener("DOMContentLoaded", () => {
  greetInputEl = document.querySelector("#greet-input");
  greetMsgEl = document.querySelector("#greet-msg");
  document.querySelector("#greet-form")?.addEventListener("submit", (event) => {
    event.preventDefault();
    greet();
  });
});
