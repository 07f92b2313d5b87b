(function () {
  "use strict";
  var ORIGIN = __QZ_ORIGIN__;
  if (window.top !== window || location.origin !== ORIGIN) return;
  var next = 1, pending = {}, listeners = {}, early = {};
  // Events sent before anything listens for them (the page's own scripts still loading) wait for
  // the first listener, a few of each kind.
  var EARLY_KEPT = 16;
  function send(command, args) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      pending[id] = { resolve: resolve, reject: reject };
      var call = JSON.stringify({ id: id, command: command, args: args === undefined ? {} : args });
      document.dispatchEvent(new CustomEvent("qz-host-call", { detail: call }));
    });
  }
  document.addEventListener("qz-host-reply", function (e) {
    var m; try { m = JSON.parse(e.detail); } catch (err) { return; }
    var p = pending[m.id];
    if (!p) return;
    delete pending[m.id];
    if (m.ok) p.resolve(m.value); else p.reject(m.error);
  });
  document.addEventListener("qz-host-event", function (e) {
    var m; try { m = JSON.parse(e.detail); } catch (err) { return; }
    var kept = early[m.event];
    if (kept || !listeners[m.event]) {
      kept = early[m.event] = kept || [];
      if (kept.length < EARLY_KEPT) kept.push(m);
      return;
    }
    deliver(m);
  });
  function deliver(m) {
    (listeners[m.event] || []).slice().forEach(function (handler) {
      try { handler({ event: m.event, payload: m.payload }); } catch (err) { setTimeout(function () { throw err; }); }
    });
  }
  var api = Object.freeze({
    invoke: function (command, args) { return send(command, args); },
    listen: function (event, handler) {
      (listeners[event] = listeners[event] || []).push(handler);
      var kept = early[event];
      if (kept && !kept.flushing) {
        // In order, before later ones, once the caller has finished connecting.
        kept.flushing = true;
        setTimeout(function () {
          delete early[event];
          kept.forEach(deliver);
        });
      }
      return send("plugin:event|listen", { event: event }).then(function () {
        return function () {
          var list = listeners[event] || [], i = list.indexOf(handler);
          if (i >= 0) list.splice(i, 1);
          return send("plugin:event|unlisten", { event: event });
        };
      });
    },
    emit: function (event, payload) {
      return send("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload });
    },
    startMove: function () { return send("plugin:window|start_dragging", {}); },
    startResizeSE: function () { return send("plugin:window|start_resize_dragging", { direction: "SouthEast" }); }
  });
  Object.defineProperty(window, "__qzHost", { value: api, writable: false, configurable: false });
})();
