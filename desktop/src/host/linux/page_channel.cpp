/*
 * Connects a page to the host's commands. open_page_channel installs two scripts and a message
 * handler; on_message parses each call, checks its capability and passes it to the window's owner,
 * whose result goes back as JSON text. Events travel the other way, as scripts evaluated in the
 * channel's world.
 */
#include "host/linux/page_channel.h"

#include "context/capability.h"
#include "host/linux/page_scripts.h"

namespace qz::host {
namespace {

void reply_with(WebKitScriptMessageReply* reply, JSCContext* js, const Json& message) {
  JSCValue* value = jsc_value_new_string(js, to_json_text(message).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<HostWindow*>(data);
  JSCContext* js = jsc_value_get_context(value);
  // A call must arrive as JSON text. Without a usable id there is nothing to match an answer to,
  // so malformed calls get a plain error message instead of an answer object.
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  const auto call = parse_json_text(text, JsonReadRules{});
  g_free(text);
  if (!call || !call->is_object() || !call->contains("id") || !(*call)["command"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return TRUE;
  }
  const Json id = (*call)["id"];
  const std::string command = (*call)["command"].get<std::string>();
  // Arguments are optional: a call without them reaches the owner with an empty object.
  const Json args = call->contains("args") ? (*call)["args"] : Json::object();

  // Wraps a result with the id of its call: id 7 gives {"id":7,"ok":true,"value":...} on success
  // and {"id":7,"ok":false,"error":"..."} on failure.
  auto answer = [js, reply, id](Result<Json> result) {
    Json message = Json::object();
    message["id"] = id;
    message["ok"] = result.ok();
    if (result.ok()) {
      message["value"] = *result;
    } else {
      message["error"] = result.error().message;
    }
    reply_with(reply, js, message);
  };

  // The label is the view's own and the address the view's current one, never the page's word.
  const char* uri = webkit_web_view_get_uri(w->view);
  // A view that has not loaded anything has a null address, which is checked as an empty string.
  const context::Caller caller{false, uri ? uri : ""};
  // No grants means refusal. It is sent through `answer`, so the page sees it as a failed call
  // with its own id, and the owner is not asked.
  if (context::grants_for_call(command, w->label, w->label, caller, w->port).empty()) {
    answer(Error{context::acl_refusal(command)});
    return TRUE;
  }
  w->owner->page_call(*w, command, args, answer);
  return TRUE;
}

}  // namespace

Status open_page_channel(HostWindow& w) {
  w.content = webkit_user_content_manager_new();
  // The handler is registered in the channel's script world, so scripts in the page's own world do
  // not see it and have to go through the injected ones.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(w.content, kChannelHandler,
                                                                               kChannelWorld)) {
    g_object_unref(w.content);
    // Cleared so that a failed window does not keep a pointer to the released manager.
    w.content = nullptr;
    return Error{"command channel: handler not registered"};
  }
  const std::string page_api = page_api_script(w.port);
  const std::string channel = channel_script(w.port);
  WebKitUserScript* api_script = webkit_user_script_new(page_api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  WebKitUserScript* channel_user_script =
      webkit_user_script_new_for_world(channel.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(w.content, channel_user_script);
  webkit_user_content_manager_add_script(w.content, api_script);
  webkit_user_script_unref(channel_user_script);
  webkit_user_script_unref(api_script);
  const std::string signal = std::string("script-message-with-reply-received::") + kChannelHandler;
  // on_message gets the address of `w`, so the window must not move or die while the manager can
  // still emit.
  g_signal_connect(w.content, signal.c_str(), G_CALLBACK(&on_message), &w);
  return ok_status();
}

void deliver_event(WebKitWebView* view, const std::string& event, const Json& payload) {
  const std::string script = event_delivery_script(event, payload);
  // The length -1 means the script ends at its NUL. With no callback given, the result and any
  // script error are dropped.
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kChannelWorld, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace qz::host
