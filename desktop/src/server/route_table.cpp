/*
 * Binds each method and path of the local API to its handler. Plain functions are registered
 * directly, while handlers with state of their own are objects created once per table and bound
 * through on(). Wrappers add the voice input or the text body handling to the handlers that need
 * it, and some routes also name a kind of work. The "/ui/" prefix route and the fallback stand
 * after the exact paths.
 */
#include "server/route_table.h"

#include "server/pages/embedded_assets.h"
#include "server/pages/page_routes.h"
#include "server/remote/auth_routes.h"
#include "server/remote/feed_routes.h"
#include "server/remote/feedback_route.h"
#include "server/remote/online_wiki_routes.h"
#include "server/remote/remote_proxy.h"
#include "server/routes/app_control_routes.h"
#include "server/routes/dossier_routes.h"
#include "server/routes/law_file_routes.h"
#include "server/routes/memo_routes.h"
#include "server/routes/norm_route.h"
#include "server/routes/penalty_routes.h"
#include "server/routes/search_routes.h"
#include "server/routes/text_body.h"
#include "server/routes/voice_routes.h"

namespace qz::server {
namespace {

// The handler that calls `method` of `owner`. Every copy holds the owner, so it lives as long as
// the table's routes, which go before the table's shared state.
template <class Owner>
Handler on(std::shared_ptr<Owner> owner, Result<HttpResponse> (Owner::*method)(AppState&, const HttpRequest&)) {
  // Copies of the handler share one owner and do not duplicate it, so a cache or lock inside the
  // owner stays common to all requests. The method pointer type fixes the signature: a const
  // method or one with other parameters does not match.
  return [owner = std::move(owner), method](AppState& state, const HttpRequest& request) {
    return ((*owner).*method)(state, request);
  };
}

}  // namespace

// Each call makes a new set of route objects, so what they remember, such as the player counts,
// starts empty with each table and is not shared between two tables. The three remote_proxy routes
// depend on a second list: remote_proxy compares the path with its own three and answers not found
// to others, so a new forwarded path must be added in both places.
std::shared_ptr<const Router> build_router(std::shared_ptr<AppState> state, std::shared_ptr<voice::VoiceInput> voice,
                                           std::shared_ptr<DesktopShell> shell) {
  // The router takes over the state pointer here; `state` is empty afterwards and must not be used
  // further down.
  auto router = std::make_shared<Router>(std::move(state));
  auto toc = std::make_shared<TocRoute>();
  // One object stands behind both search routes and the warm route, so they work on the same
  // state.
  auto search = std::make_shared<SearchRoutes>();
  // The shell is copied here because the memo routes need it too. The next line moves it away, so
  // these two lines cannot change places: ShowRoute would get a null shell and /ui/show would
  // answer without bringing up the window.
  auto show = std::make_shared<ShowRoute>(shell);
  auto memo = std::make_shared<MemoRoutes>(std::move(shell));
  // Holds the player counts between requests; a new object per request would lose them.
  auto online = std::make_shared<OnlineRoutes>();
  // The start and poll routes must share this object, since they are separate requests of one
  // sign-in.
  auto sign_in = std::make_shared<SignInRoutes>();
  (*router)
      .route("GET", "/ui/codes", handle_codes)
      .route("GET", "/ui/laws", handle_laws)
      .route("GET", "/ui/dict", handle_dict)
      .route("GET", "/ui/rules/docs", handle_rules_docs)
      .route("GET", "/ui/rules/doc", handle_rules_doc)
      .route("GET", "/ui/toc", on(toc, &TocRoute::toc), Work::kLarge)
      .route("GET", "/ui/norm", handle_norm)
      .route("GET", "/ui/penalty", handle_penalty)
      .route("GET", "/ui/dossier", handle_dossier)
      .route("GET", "/ui/dossier/list", handle_dossier_list)
      .route("GET", "/ui/home", handle_home)
      .route("GET", "/ui/search", on(search, &SearchRoutes::search), Work::kSearch)
      .route("GET", "/v1/rules/search", on(search, &SearchRoutes::rules_search), Work::kSearch)
      .route("GET", "/ui/warm", on(search, &SearchRoutes::warm))
      .route("GET", "/ui/servers.js", handle_servers_js)
      .route("GET", "/ui/changes", handle_changes, Work::kOutside)
      .route("GET", "/ui/changes/item", handle_changes_item, Work::kOutside)
      .route("GET", "/ui/wiki/index", handle_wiki_index, Work::kOutside)
      .route("GET", "/ui/wiki/search", handle_wiki_search, Work::kOutside)
      .route("POST", "/ui/memo/save", with_text_body(on(memo, &MemoRoutes::save)))
      .route("POST", "/ui/memo/show", on(memo, &MemoRoutes::show))
      .route("GET", "/ui/online", on(online, &OnlineRoutes::online), Work::kOutside)
      .route("POST", "/ui/feedback", handle_feedback, Work::kOutside)
      .route("GET", "/ui/auth/info", handle_auth_info)
      .route("POST", "/ui/auth/start", on(sign_in, &SignInRoutes::start), Work::kOutside)
      .route("GET", "/ui/auth/poll", on(sign_in, &SignInRoutes::poll), Work::kOutside)
      .route("POST", "/ui/auth/logout", handle_auth_logout)
      .route("GET", "/ui/update", handle_update_status)
      .route("GET", "/ui/autostart", handle_autostart_get)
      .route("POST", "/ui/autostart", with_text_body(handle_autostart_set))
      .route("GET", "/ui/voice/status", with_voice(voice, handle_voice_status))
      .route("POST", "/ui/voice/stt", with_voice(voice, handle_voice_stt), Work::kOutside)
      .route("GET", "/ui/voice/mics", with_voice(voice, handle_voice_mics), Work::kOutside)
      .route("POST", "/ui/voice/mic", with_text_body(with_voice(voice, handle_voice_mic)))
      .route("POST", "/ui/voice/test", with_voice(voice, handle_voice_test), Work::kOutside)
      .route("POST", "/ui/voice/engine", with_text_body(with_voice(voice, handle_voice_engine)))
      .route("POST", "/ui/show", on(show, &ShowRoute::show))
      .route("GET", "/desk/bubble.html", handle_bubble_page)
      .route("GET", "/ui/qwebchannel.js", handle_qwebchannel_shim)
      .route("POST", "/v1/ask", remote_proxy, Work::kOutside)
      .route("POST", "/v1/rules/ask", remote_proxy, Work::kOutside)
      .route("GET", "/v1/limits", remote_proxy, Work::kOutside)
      .route("GET", "/ui", redirect_ui_root)
      .route("GET", "/ui/", handle_ui_index)
      .prefix_route("GET", "/ui/", handle_ui_asset)
      .fallback(handle_fallback);
  // The finished table goes out as a pointer to const, so routes are added only above.
  return router;
}

}  // namespace qz::server
