(function () {
  "use strict";
  var ORIGIN = __QZ_ORIGIN__;
  if (window.top !== window || location.origin !== ORIGIN) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.__QZ_CHANNEL_HANDLER__;
  if (!channel) return;
  function answer(text) { document.dispatchEvent(new CustomEvent("qz-host-reply", { detail: text })); }
  document.addEventListener("qz-host-call", function (e) {
    if (typeof e.detail !== "string") return;
    var id; try { id = JSON.parse(e.detail).id; } catch (err) { return; }
    channel.postMessage(e.detail).then(answer, function (err) {
      answer(JSON.stringify({ id: id, ok: false, error: String(err && err.message || err) }));
    });
  });
  window.__qzDeliver = function (text) {
    document.dispatchEvent(new CustomEvent("qz-host-event", { detail: text }));
  };
})();
