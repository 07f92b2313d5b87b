// The main page: its modules, each importing only what it uses from the modules below it (the
// wiring, start.js and actions.js, on top), and the start of the page.
import { start } from "./app/start.js";
import "./app/actions.js";
import { $, esc, host, qsa } from "./app/core.js";
import { account, keys, last, lastQ, prefs, savePrefs, screen, SERVER, setAccount, setLast, setLastQ, voiceOn } from "./app/prefs.js";
import { SITE_HOST, UPDATE_SITE, WIKI_BASE, WIKI_HOST } from "./addresses.js";
import { ask, setAsk, showThinking, suggest } from "./app/ask.js";
import { bindIn } from "./app/bind.js";
import { chgData } from "./app/dict.js";
import { hideDrop } from "./app/drop.js";
import { homeLoading } from "./app/home.js";
import { anchored, mini, recTimer, setMini, toggleMini } from "./app/hooks.js";
import { applyPrefs, viewMenu } from "./app/looks.js";
import { memoBuild, memoSet, memoView } from "./app/memo.js";
import { answerModel } from "./app/model.js";
import { back, forward, nav, setMode, setProject, tabClick, toHome } from "./app/nav.js";
import { openLaw, setOpenLaw, showInPane } from "./app/readers.js";
import { CODES, openArticle, peek, rich, setPeek } from "./app/refs.js";
import { cudaOffer, setCudaOffer, settings } from "./app/settings.js";
import { authKnown, login, pollTimer } from "./app/signin.js";
import { setBase, setFull, setSide, status, stKind } from "./app/status.js";
import { conv, showAnswer, showSearch } from "./app/views.js";
import { wikiFind } from "./wikifind.js";

// The page tests and benches call into the page by name (page.evaluate runs in the window's global
// scope, which modules add nothing to): the functions, and the state read live from its modules.
// Defined, not assigned: window has a status and a screen of its own.
const fixed = {
  $, esc, qsa, savePrefs, applyPrefs, viewMenu, setBase, setFull, setSide, status, back, forward, setMode,
  setProject, tabClick, toHome, openArticle, rich, answerModel, bindIn, showAnswer, showSearch, hideDrop,
  showThinking, suggest, login, anchored, toggleMini, memoBuild, memoSet, memoView, settings, showInPane,
  SITE_HOST, UPDATE_SITE, WIKI_BASE, WIKI_HOST, wikiFind
};
for (const [name, value] of Object.entries(fixed)) Object.defineProperty(window, name, { value, writable: true, configurable: true });
const live = {
  host: () => host, SERVER: () => SERVER, keys: () => keys, prefs: () => prefs, screen: () => screen,
  voiceOn: () => voiceOn, stKind: () => stKind, nav: () => nav, CODES: () => CODES, conv: () => conv,
  authKnown: () => authKnown, pollTimer: () => pollTimer, recTimer: () => recTimer, homeLoading: () => homeLoading,
  chgData: () => chgData, account: () => account, last: () => last, lastQ: () => lastQ, mini: () => mini,
  ask: () => ask, peek: () => peek, openLaw: () => openLaw, cudaOffer: () => cudaOffer
};
// What the tests set: the state, and the functions they wrap to wait for their calls.
const writable = {
  account: setAccount, last: setLast, lastQ: setLastQ, mini: setMini,
  ask: setAsk, peek: setPeek, openLaw: setOpenLaw, cudaOffer: setCudaOffer
};
for (const [name, get] of Object.entries(live)) Object.defineProperty(window, name, { get, set: writable[name], configurable: true });

start();
// The page may have been drawn before its modules ran: their start-up marks are styled once with
// transitions off (a forced style pass), and only later changes transition.
void document.body.offsetWidth;
document.body.classList.remove("boot");
