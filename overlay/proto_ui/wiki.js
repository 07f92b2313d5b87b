// Wiki tab: which projects have the wiki switched on.
(function () {
  "use strict";
  var OPEN = {};
  window.wikiOpenFor = function (project) { return OPEN[project] === true; };
})();
