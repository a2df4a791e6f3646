#include "hosts/gtk/host_script.h"

#include <nlohmann/json.hpp>

namespace orv::gtk {
namespace {

// `invoke` posts to the command route of our own scheme: JSON in and out, or raw bytes for
// uploads and binary replies. A failed command answers with a non-2xx status whose body is the
// plain error text, which is what the promise rejects with. Events come in batches through
// `__dispatch`, one call per delivery of the host's queue. `window` acts on the page's own window
// through the window route (arguments as path segments, sizes and places set in logical pixels,
// read in device pixels with the scale factor beside them); each call rejects with the host's
// text when the window did not follow, so the page can fall back. `whenShown` runs its handler
// once the page's window is shown, with the state the show hands over: at once (with null) in a
// window shown from the start; in a window made ahead of need only when the host reveals it
// (`__shown`), after the page has said through the show handler that it waits.
constexpr std::string_view kScript = R"js(
(() => {
  if (window.__orvHost) return;
  const listeners = new Map();
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  async function invoke(cmd, args = {}, { headers = {} } = {}) {
    const raw = isBytes(args);
    const init = {
      method: "POST",
      headers: { ...headers, "content-type": raw ? "application/octet-stream" : "application/json" },
      body: raw ? args : JSON.stringify(args === undefined ? {} : args),
    };
    let res;
    try {
      res = await fetch("orv://app/__cmd/" + encodeURIComponent(cmd), init);
    } catch (e) {
      throw String((e && e.message) || e);
    }
    if (!res.ok) throw await res.text();
    const type = res.headers.get("content-type") || "";
    if (type.startsWith("application/octet-stream")) return await res.arrayBuffer();
    return JSON.parse(await res.text());
  }
  // A path segment of a whole number; anything else reaches the host as "NaN" and is refused.
  const whole = (n) => String(Math.round(Number(n)));
  async function windowCall(op) {
    let res;
    try {
      res = await fetch("orv://app/__window/" + op, { method: "POST" });
    } catch (e) {
      throw String((e && e.message) || e);
    }
    if (!res.ok) throw await res.text();
    return JSON.parse(await res.text());
  }
  const windowCalls = Object.freeze({
    minimize: () => windowCall("minimize").then(() => undefined),
    toggleMaximize: () => windowCall("toggle-maximize").then(() => undefined),
    center: () => windowCall("center").then(() => undefined),
    isFullscreen: () => windowCall("is-fullscreen"),
    setFullscreen: (on) =>
      windowCall(on ? "fullscreen-on" : "fullscreen-off").then(() => undefined),
    setSize: (width, height) =>
      windowCall("set-size/" + whole(width) + "/" + whole(height)).then(() => undefined),
    setPosition: (x, y) =>
      windowCall("set-position/" + whole(x) + "/" + whole(y)).then(() => undefined),
    monitors: () => windowCall("monitors"),
    setAlwaysOnTop: (on) =>
      windowCall(on ? "keep-above-on" : "keep-above-off").then(() => undefined),
    scaleFactor: () => windowCall("scale-factor"),
    innerSize: () => windowCall("inner-size"),
    outerPosition: () => windowCall("outer-position"),
    onResized: (handler) =>
      watchGeometry((g, last) => {
        if (!last || g.width !== last.width || g.height !== last.height)
          handler({ width: g.width, height: g.height });
      }),
    onMoved: (handler) =>
      watchGeometry((g, last) => {
        if (!last || g.x !== last.x || g.y !== last.y) handler({ x: g.x, y: g.y });
      }),
  });
  // Moves and resizes arrive as one geometry event (device pixels); each watcher hears the part
  // that changed since the previous event.
  let lastGeometry = null;
  const geometryWatchers = new Set();
  async function watchGeometry(watcher) {
    if (geometryWatchers.size === 0) await windowCall("watch-geometry");
    geometryWatchers.add(watcher);
    return () => void geometryWatchers.delete(watcher);
  }
  function geometryEvent(geometry) {
    const last = lastGeometry;
    lastGeometry = geometry;
    for (const watcher of [...geometryWatchers]) {
      try {
        watcher(geometry, last);
      } catch (e) {
        console.error(e);
      }
    }
  }
  function listen(event, handler) {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = (payload) => handler(payload);
    set.add(entry);
    return Promise.resolve(() => void set.delete(entry));
  }
  const prepared = __PREPARED__;
  let shown = !prepared;
  let shownState = null;
  let onShown = null;
  const tellHost = (message) => window.webkit.messageHandlers.__SHOW_HANDLER__.postMessage(message);
  function whenShown(handler) {
    if (shown) {
      const state = shownState;
      shownState = null;
      handler(state);
      return;
    }
    onShown = handler;
    tellHost("waiting");
  }
  // The host shows the page's picture as the show left it until the page draws on its own: two
  // animation frames (which run only in a shown window) mean one has been drawn.
  function __shown(state) {
    shown = true;
    const handler = onShown;
    onShown = null;
    try {
      if (handler) handler(state);
      else shownState = state;
    } finally {
      requestAnimationFrame(() => requestAnimationFrame(() => tellHost("painted")));
    }
  }
  function __dispatch(batch) {
    for (const [event, payload] of batch) {
      if (event === "__window-geometry") {
        geometryEvent(payload);
        continue;
      }
      const set = listeners.get(event);
      if (!set) continue;
      for (const entry of [...set]) {
        try {
          entry(payload);
        } catch (e) {
          console.error(e);
        }
      }
    }
  }
  Object.defineProperty(window, "__orvHost", {
    value: Object.freeze({
      label: __LABEL__,
      invoke,
      listen,
      window: windowCalls,
      prepared,
      whenShown,
      __dispatch,
      __shown,
    }),
  });
})();
)js";

// The page's console goes to the host, which writes each call as one line of the program's log:
// WebKit's own writing of console lines put the page's line breaks into the log as they were.
// What the page logs still reaches the console itself (the inspector of a debug build). Errors
// nobody caught are logged too, as WebKit did. Each message is the kind, a blank and the text.
constexpr std::string_view kConsoleScript = R"js(
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.__HANDLER__;
  if (!handler || window.__orvConsoleWrapped) return;
  Object.defineProperty(window, "__orvConsoleWrapped", { value: true });
  const post = (kind, text) => {
    try {
      handler.postMessage(kind + " " + text);
    } catch {}
  };
  const show = (value) => {
    if (typeof value === "string") return value;
    try {
      if (value instanceof Error) return String(value) + (value.stack ? "\n" + value.stack : "");
      if (typeof value === "object" && value !== null) {
        const json = JSON.stringify(value);
        if (json !== undefined) return json;
      }
      return String(value);
    } catch {
      return Object.prototype.toString.call(value);
    }
  };
  for (const kind of ["log", "info", "warn", "error", "debug", "trace"]) {
    const original = console[kind];
    if (typeof original !== "function") continue;
    console[kind] = function (...args) {
      post(kind, args.map(show).join(" "));
      return original.apply(this, args);
    };
  }
  const assert = console.assert;
  console.assert = function (condition, ...args) {
    if (!condition) post("assert", ["Assertion failed:", ...args.map(show)].join(" "));
    return assert.apply(this, [condition, ...args]);
  };
  window.addEventListener("error", (event) => {
    const where = event.filename
      ? " (" + event.filename + ":" + event.lineno + ":" + event.colno + ")"
      : "";
    post("uncaught", (event.error !== undefined ? show(event.error) : String(event.message)) + where);
  });
  window.addEventListener("unhandledrejection", (event) => post("rejection", show(event.reason)));
})();
)js";

}  // namespace

std::string console_script() {
  std::string script(kConsoleScript);
  const std::string_view placeholder = "__HANDLER__";
  script.replace(script.find(placeholder), placeholder.size(), kConsoleHandler);
  return script;
}

std::string host_script(std::string_view label, bool prepared) {
  std::string script(kScript);
  auto fill = [&script](std::string_view placeholder, const std::string& value) {
    script.replace(script.find(placeholder), placeholder.size(), value);
  };
  fill("__LABEL__", nlohmann::json(std::string(label)).dump(-1, ' ', true));
  fill("__PREPARED__", prepared ? "true" : "false");
  fill("__SHOW_HANDLER__", kShowHandler);
  return script;
}

}  // namespace orv::gtk
