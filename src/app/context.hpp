#pragma once
// What the program is to the desktop, fixed when it is built: its identity
// and its one window. Built once on a thread of its own before the window
// toolkit starts. No GTK here.

#include <functional>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace app {

struct Identity {
    std::string name;        // "Quorvelle"
    std::string package;     // "quorvelle"
    std::string version;     // "0.1.0"
    std::string identifier;  // names the per-user data directory
    std::string description;
};

struct WindowDefinition {
    std::string label;  // "main"
    std::string entry;  // the address of the page the window shows
    double width = 0;   // logical pixels
    double height = 0;
};

// Which page the program shows, fixed when it is built: the stored one, or
// the development server's (a development build, for work on the page).
enum class Build { release, development };

// Where the stored page is served from: the program's own scheme.
inline constexpr std::string_view stored_page_origin = "quorvelle://localhost";
// The development server of a development build, on loopback only, on a
// fixed port (the server must not move to another one).
inline constexpr std::string_view development_origin = "http://127.0.0.1:1420";
// The development server's live-reload socket.
inline constexpr std::string_view development_socket = "ws://127.0.0.1:1420";

struct AppContext {
    Identity identity;
    WindowDefinition window;
    // The one origin the window may show, and the only one the command
    // bridge answers.
    std::string page_origin;
    std::string content_security_policy;
};

AppContext build_context(Build build = Build::release);

// Stack of the thread that builds the context.
inline constexpr std::size_t context_stack_bytes = 8388608;

// Runs `build` on a joined thread with an 8 MiB stack. The failure is the
// text to print before exiting: the thread could not be started, or `build`
// threw.
error::Result<AppContext, std::string> build_on_context_thread(std::function<AppContext()> build);

}  // namespace app
