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

std::shared_ptr<const Router> build_router(std::shared_ptr<AppState> state, std::shared_ptr<voice::VoiceInput> voice) {
  auto router = std::make_shared<Router>(std::move(state));
  (*router)
      .route("GET", "/ui/codes", handle_codes)
      .route("GET", "/ui/laws", handle_laws)
      .route("GET", "/ui/dict", handle_dict)
      .route("GET", "/ui/rules/docs", handle_rules_docs)
      .route("GET", "/ui/rules/doc", handle_rules_doc)
      .route("GET", "/ui/toc", handle_toc, Work::kLarge)
      .route("GET", "/ui/norm", handle_norm)
      .route("GET", "/ui/penalty", handle_penalty)
      .route("GET", "/ui/dossier", handle_dossier)
      .route("GET", "/ui/dossier/list", handle_dossier_list)
      .route("GET", "/ui/home", handle_home)
      .route("GET", "/ui/search", handle_search, Work::kSearch)
      .route("GET", "/v1/rules/search", handle_rules_search, Work::kSearch)
      .route("GET", "/ui/warm", handle_warm)
      .route("GET", "/ui/servers.js", handle_servers_js)
      .route("GET", "/ui/changes", handle_changes, Work::kOutside)
      .route("GET", "/ui/changes/item", handle_changes_item, Work::kOutside)
      .route("GET", "/ui/wiki/index", handle_wiki_index, Work::kOutside)
      .route("GET", "/ui/wiki/search", handle_wiki_search, Work::kOutside)
      .route("POST", "/ui/memo/save", with_text_body(handle_memo_save))
      .route("POST", "/ui/memo/show", handle_memo_show)
      .route("GET", "/ui/online", handle_online, Work::kOutside)
      .route("POST", "/ui/feedback", handle_feedback, Work::kOutside)
      .route("GET", "/ui/auth/info", handle_auth_info)
      .route("POST", "/ui/auth/start", handle_auth_start, Work::kOutside)
      .route("GET", "/ui/auth/poll", handle_auth_poll, Work::kOutside)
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
      .route("POST", "/ui/show", handle_show)
      .route("GET", "/desk/bubble.html", handle_bubble_page)
      .route("GET", "/ui/qwebchannel.js", handle_qwebchannel_shim)
      .route("POST", "/v1/ask", remote_proxy, Work::kOutside)
      .route("POST", "/v1/rules/ask", remote_proxy, Work::kOutside)
      .route("GET", "/v1/limits", remote_proxy, Work::kOutside)
      .route("GET", "/ui", redirect_ui_root)
      .route("GET", "/ui/", handle_ui_index)
      .prefix_route("GET", "/ui/", handle_ui_asset)
      .fallback(handle_fallback);
  return router;
}

}  // namespace qz::server
