#include "app/bridge.hpp"

#include <string>

#include "app/bridge_script.hpp"
#include "app/origin.hpp"
#include "crypto/secret.hpp"

namespace app {

namespace {

// What each call needs: where its line is served, and the view whose
// address says whether the caller is the page.
struct Bridge {
    host::Runtime* runtime;
    WebKitWebView* view;
    const std::string* origin;
};

// A reply on its way back to the GTK thread: the page's JavaScript context
// and the promise to settle are touched there only.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* page;
    std::string line;
};

gboolean deliver(gpointer data) {
    auto* pending = static_cast<PendingReply*>(data);
    JSCValue* value = jsc_value_new_string(pending->page, pending->line.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->page);
    delete pending;
    return G_SOURCE_REMOVE;
}

// Takes over one reference to each of `reply` and `page`.
void answer(WebKitScriptMessageReply* reply, JSCContext* page, std::string line) {
    auto* pending = new PendingReply{reply, page, std::move(line)};
    // At once on the GTK thread, queued onto its loop from a task's thread.
    g_main_context_invoke(nullptr, deliver, pending);
}

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* bridge = static_cast<Bridge*>(data);
    const char* shown = webkit_web_view_get_uri(bridge->view);
    if (shown == nullptr || !at_origin(shown, *bridge->origin)) {
        webkit_script_message_reply_return_error_message(reply, bridge_refusal);
        return TRUE;
    }
    JSCContext* page = jsc_value_get_context(message);
    char* text = jsc_value_to_string(message);
    std::string line = text ? text : "";
    if (text) {
        crypto::wipe(text, std::char_traits<char>::length(text));  // it may carry a secret
        g_free(text);
    }
    // One reference to each for the one answer that serve_line gives.
    WebKitScriptMessageReply* held = webkit_script_message_reply_ref(reply);
    JSCContext* kept = JSC_CONTEXT(g_object_ref(page));
    bridge->runtime->serve_line(line, [held, kept](std::string answered) { answer(held, kept, std::move(answered)); });
    return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* content, WebKitWebView* view, const std::string& origin,
                    host::Runtime& runtime) {
    std::string script(bridge_script);
    // The port is held to by the check of every call and by the navigation lock.
    const std::string page_pattern = script_pattern(origin).value_or(origin + "/*");
    const char* allowed[] = {page_pattern.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    std::string handler(bridge_handler);
    std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect_data(
        content, signal.c_str(), G_CALLBACK(on_call), new Bridge{&runtime, view, &origin},
        [](gpointer data, GClosure*) { delete static_cast<Bridge*>(data); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
}

}  // namespace app
