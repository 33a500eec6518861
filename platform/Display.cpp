/*
 * Before the window system's plugin loads, DisplayProblem checks whether the display it would use
 * can really be opened. When QT_QPA_PLATFORM is set, its entries are tried in turn: X by opening
 * and closing a connection through libxcb loaded at run time, Wayland by connecting to the
 * compositor's socket. The first entry that opens wins, and a platform that needs no display wins
 * at once. Without that variable, X is tried when DISPLAY is set and then Wayland when
 * WAYLAND_DISPLAY is set. The helpers keep no state; each open is closed before it returns.
 */
#include "platform/Display.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/FileWrite.h"

namespace {

std::string Env(const char* Name) {
    const char* v = std::getenv(Name);
    // An unset variable and a variable set to nothing both come back empty, so callers treat them
    // alike.
    return v ? v : "";
}

// Opens and closes a connection to the X display, as the window system's plugin would
// (through the same client library, so host, authority and socket are found alike).
std::string XProblem() {
    const std::string display = Env("DISPLAY");
    if (display.empty()) return "DISPLAY is not set";
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return "the X client library libxcb.so.1 cannot be loaded";
    using TConnect = void* (*)(const char*, int*);
    using THasError = int (*)(void*);
    using TDisconnect = void (*)(void*);
    auto connect = reinterpret_cast<TConnect>(::dlsym(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<THasError>(::dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<TDisconnect>(::dlsym(xcb, "xcb_disconnect"));
    std::string problem;
    if (!connect || !hasError || !disconnect) {
        problem = "the X client library libxcb.so.1 is not usable";
    } else {
        void* c = connect(display.c_str(), nullptr);
        if (!c || hasError(c)) problem = "the X display \"" + display + "\" (DISPLAY) cannot be opened";
        // A connection that reports an error is still an object to free, so it is disconnected
        // whenever one came back.
        if (c) disconnect(c);
    }
    ::dlclose(xcb);
    return problem;
}

// Connects to the Wayland compositor's socket.
std::string WaylandProblem() {
    std::string name = Env("WAYLAND_DISPLAY");
    // The compositor's usual socket name when WAYLAND_DISPLAY is unset.
    if (name.empty()) name = "wayland-0";
    std::string path = name;
    // Safe to index, since name is never empty here. A name that starts with '/' is already the
    // full path.
    if (name[0] != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty()) return "XDG_RUNTIME_DIR is not set, so the Wayland display cannot be found";
        path = runtime + "/" + name;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so a path of exactly sizeof(sun_path)
    // bytes is refused too.
    if (path.size() >= sizeof(addr.sun_path)) return "the Wayland display path " + path + " is too long";
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const TOwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return "no socket for the Wayland display: " + std::string(std::strerror(errno));
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return {};
    // errno is saved before the string building, which could change it.
    const int error = errno;
    return "the Wayland display " + path + " cannot be opened: " + std::strerror(error);
}

}  // namespace

std::string DisplayProblem() {
    const std::string platform = Env("QT_QPA_PLATFORM");
    if (!platform.empty()) {
        // A list of platforms to try in turn; each may carry options after a colon.
        std::string problem;
        size_t from = 0;
        // The test is <= so an empty last entry is visited too; "wayland;" ends with from = size +
        // 1.
        while (from <= platform.size()) {
            size_t end = platform.find(';', from);
            if (end == std::string::npos) end = platform.size();
            const std::string entry = platform.substr(from, end - from);
            // An entry without a colon is its whole name. Example: "xcb:foo" gives "xcb".
            const std::string name = entry.substr(0, entry.find(':'));
            if (name == "xcb")
                problem = XProblem();
            else if (name.rfind("wayland", 0) == 0)
                problem = WaylandProblem();
            else if (!name.empty())
                return {};  // offscreen, minimal, vnc, a frame buffer: no display to open
            if (problem.empty() && !name.empty()) return {};
            from = end + 1;
        }
        // The problem of the last X or Wayland entry that failed, so "xcb;wayland" with both
        // failing reports Wayland's.
        return problem.empty() ? "QT_QPA_PLATFORM names no platform" : problem;
    }
    const bool x = !Env("DISPLAY").empty();
    const bool wayland = !Env("WAYLAND_DISPLAY").empty();
    if (!x && !wayland) return "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)";
    std::string problem;
    if (x) {
        problem = XProblem();
        if (problem.empty()) return {};
    }
    if (wayland) {
        const std::string w = WaylandProblem();
        if (w.empty()) return {};
        // With both set and both failing, the two reasons are joined, X's first.
        problem = problem.empty() ? w : problem + ", and " + w;
    }
    return problem;
}
