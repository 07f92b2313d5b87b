// Host bridge of the main page: builds the page's `host` object from the window host.
//
// Page-side host interface. The window host injects, before any page script of the local
// origin runs, one global object:
//
//   window.__qzHost = {
//     invoke(command, args)  -> Promise   run a window command; args is a plain object of named
//                                         arguments ({} when there are none); resolves with the
//                                         command's JSON result
//     listen(event, handler)              call handler({payload}) for every later emission of
//                                         `event` to this window (payload is the JSON payload);
//                                         emissions from before anything listened for `event`
//                                         (a few) come first, in a task of their own
//     emit(event)                         send `event`, without payload, to every window
//     startMove()                         start a system move of this window under the mouse
//     startResizeSE()                     start a system resize from the south-east corner
//   }
//
// The bubble page and the memo page use window.__qzHost directly; the main page only through
// the `host` object below. Tests replace window.__qzHost with a recording double.
(function () {
  "use strict";
  function api() {
    var h = window.__qzHost;
    if (!h) throw new Error("no window host");
    return h;
  }
  function invoke(command, args) {
    return api().invoke(command, args || {});
  }
  function signal(event, onConnect) {
    return {
      connect: function (fn) {
        api().listen(event, function (e) {
          var p = e ? e.payload : undefined;
          if (Array.isArray(p)) fn.apply(null, p);
          else fn(p);
        });
        if (onConnect) onConnect(fn);
      }
    };
  }
  function voiceCatchUp(fn) {
    fetch("/ui/voice/status")
      .then(function (r) { return r.ok ? r.json() : null; })
      .then(function (d) {
        if (d && typeof d.state === "string" && d.state !== "") {
          fn(d.state, typeof d.text === "string" ? d.text : "");
        }
      })
      .catch(function () {});
  }
  function buildHost() {
    return {
      hotkeys: function (cb) {
        return invoke("hotkeys").then(function (r) { if (cb) cb(r); return r; });
      },
      capture: function (kind) { return invoke("capture", { kind: kind }); },
      openUrl: function (url) { return invoke("open_url", { url: url }); },
      opacity: function (v) { return invoke("opacity", { v: v }); },
      zoom: function (f) { return invoke("zoom", { f: f }); },
      top: function (on) { return invoke("top", { on: on }); },
      drag: function () { api().startMove(); },
      grow: function () { api().startResizeSE(); },
      close: function () { return invoke("close"); },
      restartUpdate: function () { return invoke("restart_update"); },
      shrink: function (cx, cy) { return invoke("shrink", { cx: cx, cy: cy }); },
      expand: function () { return invoke("expand"); },
      place: function (cx, cy) { return invoke("place", { cx: cx, cy: cy }); },
      resizeTo: function (w, h) { return invoke("resize_to", { w: w, h: h }); },
      ring: function (kind) { return invoke("ring", { kind: kind }); },
      memo: function () { return invoke("memo"); },
      memoRefresh: function () { api().emit("memo"); },
      voice: signal("voice", voiceCatchUp),
      level: signal("voice-level"),
      keys: signal("keys"),
      toggle: signal("toggle"),
      anchor: signal("anchor")
    };
  }
  window.qt = { webChannelTransport: {} };
  window.QWebChannel = function (transport, ready) {
    var host = buildHost();
    this.objects = { host: host };
    if (ready) ready({ objects: { host: host } });
  };
})();
