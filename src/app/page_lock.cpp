/*
 * Holds the web view to one origin by answering WebKit's signals in place of its default handlers.
 * `lock_to_origin` connects the handlers: navigations are judged by `at_origin`, while new
 * windows, permissions, file choosers and downloads are refused outright. The context menu is
 * filtered through `offered_in_context_menu`. The handlers keep no state of their own; the origin
 * is read through a pointer at each navigation.
 */
#include "app/page_lock.hpp"

#include <vector>

#include "app/origin.hpp"

namespace app {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const auto* origin = static_cast<const std::string*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // An address without a host, such as about:blank, has no origin and is refused like a
            // foreign one.
            if (uri != nullptr && at_origin(uri, *origin))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            // TRUE tells WebKit the decision has been made here; FALSE would pass it on to the
            // default handler.
            return TRUE;
        }
        // Refused whatever the address, so even a page of the same origin gets no second window.
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            // What the view cannot show would become a download.
            if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
    }
    // Reached for a decision type the switch does not name: refused by default.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Returning no widget tells WebKit that no new view was made, so `window.open` yields nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// Answers a page that asks about a permission's state, which is separate from requesting it, so
// both tell the page the same thing.
gboolean on_permission_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
    webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
}

// The page never opens a file dialog of its own: the commands open them.
gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

// Connected to the context, not the view, so it also catches downloads that did not pass through
// the policy handler.
void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

// Drops unwanted entries and the separators they leave stranded. A separator is held as pending
// until a kept entry follows it. With Reload, separator, Copy, separator, Inspect: Reload goes,
// the first separator goes because nothing kept precedes it, Copy stays, the second separator
// waits, Inspect goes, and the waiting separator goes at the end. Copy alone remains.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    std::vector<WebKitContextMenuItem*> dropped;
    bool after_entry = false;  // a separator is kept only between two entries
    WebKitContextMenuItem* pending_separator = nullptr;
    for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        if (is_separator(item)) {
            // Leading separators go, as does a second one in a row, including two that became
            // neighbours when the entries between them were dropped.
            if (!after_entry || pending_separator != nullptr) {
                dropped.push_back(item);
            } else {
                pending_separator = item;
            }
            continue;
        }
        if (!offered_in_context_menu(webkit_context_menu_item_get_stock_action(item))) {
            dropped.push_back(item);
            continue;
        }
        after_entry = true;
        pending_separator = nullptr;
    }
    if (pending_separator != nullptr) dropped.push_back(pending_separator);
    // Removal waits until the walk is over, since it would change the list the loop is following.
    for (auto* item : dropped) webkit_context_menu_remove(menu, item);
    // An empty menu is not shown at all.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

// A list of what is refused: an action not named here is kept, so copy and paste stay, and so
// would an action added to WebKit later.
bool offered_in_context_menu(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return false;
        default: return true;
    }
}

void lock_to_origin(WebKitWebView* view, WebKitWebContext* context, const std::string& origin) {
    // The cast only fits the address into a gpointer; the policy handler reads it back as const.
    // The string itself is not copied, hence the lifetime rule.
    auto* data = const_cast<std::string*>(&origin);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), data);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(on_permission_query), nullptr);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download), nullptr);
}

}  // namespace app
