/*
 * Decides each navigation of a view: let it go on in the view, refuse it, or refuse it and open
 * the address outside. Returning TRUE means the decision was made here; FALSE leaves it to
 * WebKit's default handling.
 */
#include "host/linux/view_policy.h"

#include <string>

#include "net/url_parts.h"

namespace qz::host {
namespace {

// Only these schemes are handed outside the program; an address that does not parse is refused.
bool link_scheme(const std::string& url) {
  const auto parts = net::parse_url(url);
  if (!parts) return false;
  return parts->scheme == "http" || parts->scheme == "https" || parts->scheme == "mailto" || parts->scheme == "tel";
}

gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<HostWindow*>(data);
  // Response decisions carry no navigation action, so the cast below would not fit them.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const guint button = webkit_navigation_action_get_mouse_button(action);
  const bool blocked_modifier = (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
  const bool link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    // The new window is refused in any case. Button 0 means no mouse button, such as a script's
    // request, and 1 is the left one; a middle click opens nothing.
    if (button <= 1 && !blocked_modifier && link_scheme(url)) w->owner->open_outside(url);
    return TRUE;
  }
  // A click that fails one of these tests is not refused yet but goes on to the owner's check.
  if (link_click && button == 1 && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) && !blocked_modifier &&
      link_scheme(url)) {
    webkit_policy_decision_ignore(decision);
    w->owner->open_outside(url);
    return TRUE;
  }
  // These two documents have no address of their own to check, so they skip the owner's test.
  if (url == "about:blank" || url == "about:srcdoc") return FALSE;
  if (!w->owner->navigation_allowed(url)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// The handler keeps a pointer to `w`, which must therefore outlive the connection.
void apply_view_policy(HostWindow& w) { g_signal_connect(w.view, "decide-policy", G_CALLBACK(&on_policy), &w); }

}  // namespace qz::host
