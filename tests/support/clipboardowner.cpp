// A CLIPBOARD owner for the tests: takes the clipboard and serves the given targets
// from files, or misbehaves on purpose.
//
// clipboardowner [options] TARGET=FILE...
//   --mode normal|silent|targets-only|incr-stall|incr-endless|wrong-format
//                                       silent ignores every request; targets-only
//                                       answers TARGETS and then nothing; incr-stall
//                                       stops after the first chunk of an INCR transfer;
//                                       incr-endless repeats its data in INCR chunks and
//                                       never ends; wrong-format answers every content
//                                       target as INTEGER/32
//   --incr-above BYTES                  send larger data with INCR (default 262144)
//   --chunk BYTES                       INCR chunk size (default 262144)
//   --window-class INSTANCE,CLASS       show a window with this WM_CLASS and make it
//                                       the active window before taking the clipboard
//   --property NAME=VALUE               a UTF8_STRING property on that window
//                                       (either value as @FILE: the file's bytes, for
//                                       values longer than a command line takes)
//   --log FILE                          append the name of every requested target
//   --delay TARGET=MS                   answer TARGET only after MS milliseconds, busy
//                                       meanwhile, as owners that encode on request are
//   --ignore TARGET                     never answer requests for TARGET
//   --clear-on TARGET                   give the clipboard up once TARGET was read, as a
//                                       file manager does when its cut is pasted
//   --quit-on-eof                       quit when standard input closes
//   --quit-on TARGET                    quit when TARGET is requested, before answering
//   --save-targets all|TARGET,...       on quitting, ask the clipboard manager to keep the
//                                       content (all: naming no targets, as Qt does; a
//                                       list, as GTK does), serve it meanwhile, print
//                                       "manager saved", "manager refused" or "no manager"
//                                       with the nanoseconds it took, then exit
//
// Prints "ready <CLOCK_MONOTONIC nanoseconds when it owned the clipboard>" once it
// owns the clipboard, and exits when another client takes it.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Opened in main(). atom() and activeWindow() use it, so neither may be called before the
// connection stands.
xcb_connection_t *connection;

// Creates the atom if the server does not know it yet. Each call waits for a server reply, and a
// failed one gives XCB_ATOM_NONE.
xcb_atom_t atom(const std::string &name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// Ends the process with status 2 and never returns, so code after a failed check may rely on what
// was checked.
[[noreturn]] void die(const std::string &message)
{
    std::fprintf(stderr, "clipboardowner: %s\n", message.c_str());
    std::exit(2);
}

// One INCR transfer under way to one requestor. The data pointer refers to bytes held in main()'s
// served list, which must therefore stay unchanged while transfers exist. finished means that the
// empty closing chunk was written and only its deletion by the requestor is still awaited.
struct Incremental
{
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    const std::string *data;
    size_t offset;
    bool finished;
};

// Reads a single 32-bit window id. A missing or too short property gives XCB_WINDOW_NONE, which
// never equals our own window, so the caller simply keeps waiting.
xcb_window_t activeWindow(xcb_window_t root, xcb_atom_t netActiveWindow)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, root, netActiveWindow, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = XCB_WINDOW_NONE;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        std::memcpy(&window, xcb_get_property_value(reply), 4);
    std::free(reply);
    return window;
}

long long monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The next event; while stdin is watched, its end sets `ended` and returns null.
xcb_generic_event_t *nextEvent(bool &watchStdin, bool &ended)
{
    for (;;) {
        if (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            return event;
        if (xcb_connection_has_error(connection))
            return nullptr;
        pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {0, POLLIN, 0}};
        if (::poll(fds, watchStdin ? 2 : 1, -1) < 0)
            continue;
        if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buffer[256];
            if (::read(0, buffer, sizeof buffer) <= 0) {
                watchStdin = false;
                ended = true;
                return nullptr;
            }
        }
    }
}

// Read in one piece: a character at a time, tens of MiB take seconds under the
// sanitizer, long enough for the tests' wait for "ready" to run out.
std::string readWhole(const std::string &path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        die("cannot read " + path);
    std::string bytes(size_t(file.tellg()), '\0');
    file.seekg(0);
    if (!file.read(bytes.data(), std::streamsize(bytes.size())))
        die("cannot read " + path);
    return bytes;
}

std::string valueOrFile(const std::string &value)
{
    return value.starts_with('@') ? readWhole(value.substr(1)) : value;
}

} // namespace

int main(int argc, char **argv)
{
    std::string mode = "normal";
    size_t incrAbove = 262144;
    size_t chunk = 262144;
    std::string windowClass;
    std::string logPath;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<std::pair<std::string, std::string>> served;
    std::map<std::string, int> delays;
    std::vector<std::string> ignoredNames;
    std::string clearOnName;
    bool quitOnEof = false;
    std::string quitOnName;
    std::string saveTargets;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                die("missing value for " + argument);
            return argv[++i];
        };
        if (argument == "--mode") {
            mode = value();
        } else if (argument == "--incr-above") {
            incrAbove = std::stoul(value());
        } else if (argument == "--chunk") {
            chunk = std::stoul(value());
        } else if (argument == "--window-class") {
            windowClass = valueOrFile(value());
        } else if (argument == "--log") {
            logPath = value();
        } else if (argument == "--delay") {
            const std::string pair = value();
            const auto equals = pair.rfind('=');
            delays[pair.substr(0, equals)] = std::stoi(pair.substr(equals + 1));
        } else if (argument == "--ignore") {
            ignoredNames.push_back(value());
        } else if (argument == "--clear-on") {
            clearOnName = value();
        } else if (argument == "--quit-on-eof") {
            quitOnEof = true;
        } else if (argument == "--quit-on") {
            quitOnName = value();
        } else if (argument == "--save-targets") {
            saveTargets = value();
        } else if (argument == "--property") {
            const std::string pair = value();
            const auto equals = pair.find('=');
            properties.emplace_back(pair.substr(0, equals), valueOrFile(pair.substr(equals + 1)));
        } else {
            // Targets may hold '=' themselves ("text/plain;charset=utf-8").
            const auto equals = argument.rfind('=');
            if (equals == std::string::npos)
                die("expected TARGET=FILE, got " + argument);
            served.emplace_back(argument.substr(0, equals), readWhole(argument.substr(equals + 1)));
        }
    }

    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        die("cannot open the display");
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t incr = atom("INCR");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t netActiveWindow = atom("_NET_ACTIVE_WINDOW");
    std::map<xcb_atom_t, const std::string *> data;
    std::vector<xcb_atom_t> offered {targets};
    for (const auto &[name, bytes] : served) {
        const xcb_atom_t target = atom(name);
        data[target] = &bytes;
        offered.push_back(target);
    }

    std::map<xcb_atom_t, int> delayed;
    for (const auto &[name, milliseconds] : delays)
        delayed[atom(name)] = milliseconds;
    std::vector<xcb_atom_t> ignored;
    for (const std::string &name : ignoredNames)
        ignored.push_back(atom(name));
    const xcb_atom_t clearOn = clearOnName.empty() ? xcb_atom_t(XCB_ATOM_NONE) : atom(clearOnName);
    const xcb_atom_t quitOn = quitOnName.empty() ? xcb_atom_t(XCB_ATOM_NONE) : atom(quitOnName);
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER");

    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 200, 100, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
        XCB_ATOM_CARDINAL, 32, 1, &pid);
    for (const auto &[name, value] : properties)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(name), utf8, 8,
            uint32_t(value.size()), value.data());

    if (!windowClass.empty()) {
        std::string wmClass = windowClass;
        const auto comma = wmClass.find(',');
        if (comma == std::string::npos)
            die("--window-class wants INSTANCE,CLASS");
        wmClass[comma] = '\0';
        wmClass.push_back('\0');
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
            XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.data());
        xcb_map_window(connection, window);
        xcb_flush(connection);
        // Ask the window manager to activate us, as a pager would (source 2).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (activeWindow(screen->root, netActiveWindow) != window) {
            if (std::chrono::steady_clock::now() > deadline)
                die("the window manager did not activate the window");
            xcb_client_message_event_t message {};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = netActiveWindow;
            message.data.data32[0] = 2;
            message.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, screen->root,
                XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                reinterpret_cast<const char *>(&message));
            xcb_flush(connection);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    if (!owner || owner->owner != window)
        die("could not take the clipboard");
    std::free(owner);
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("ready %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);

    std::vector<Incremental> transfers;
    const auto sendChunk = [&](Incremental &transfer) {
        const size_t size = std::min(chunk, transfer.data->size() - transfer.offset);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, transfer.requestor,
            transfer.property, transfer.type, 8, uint32_t(size),
            transfer.data->data() + transfer.offset);
        transfer.offset += size;
        transfer.finished = size == 0;
        if (mode == "incr-endless" && transfer.offset >= transfer.data->size())
            transfer.offset = 0;
    };

    // Quitting: asks the manager to keep the content, as toolkits do at their exit,
    // and goes on serving until it answers. False when there is nothing to wait for.
    long long askedAt = 0;
    const auto quit = [&]() -> bool {
        if (saveTargets.empty())
            return false;
        xcb_get_selection_owner_reply_t *managerOwner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, manager), nullptr);
        const bool present = managerOwner && managerOwner->owner != XCB_WINDOW_NONE;
        std::free(managerOwner);
        if (!present) {
            std::printf("no manager\n");
            return false;
        }
        xcb_atom_t property = XCB_ATOM_NONE;
        if (saveTargets != "all") {
            std::vector<xcb_atom_t> list;
            for (size_t from = 0; from <= saveTargets.size();) {
                const size_t comma = std::min(saveTargets.find(',', from), saveTargets.size());
                list.push_back(atom(saveTargets.substr(from, comma - from)));
                from = comma + 1;
            }
            property = atom("CORVEL_TEST_SAVE_TARGETS");
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM,
                32, uint32_t(list.size()), list.data());
        }
        askedAt = monotonicNanoseconds();
        xcb_convert_selection(
            connection, window, manager, atom("SAVE_TARGETS"), property, XCB_CURRENT_TIME);
        xcb_flush(connection);
        return true;
    };

    bool watchStdin = quitOnEof;
    for (;;) {
        bool ended = false;
        xcb_generic_event_t *event = nextEvent(watchStdin, ended);
        if (ended) {
            if (!quit())
                break;
            continue;
        }
        if (!event)
            break;
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            break;
        }
        if (type == XCB_SELECTION_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
            if (askedAt != 0 && notify->selection == manager) {
                std::printf("manager %s %lld\n",
                    notify->property == XCB_ATOM_NONE ? "refused" : "saved",
                    monotonicNanoseconds() - askedAt);
                std::free(event);
                break;
            }
        }
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            for (auto it = transfers.begin(); it != transfers.end(); ++it) {
                if (notify->state != XCB_PROPERTY_DELETE || notify->window != it->requestor
                    || notify->atom != it->property)
                    continue;
                if (it->finished) {
                    transfers.erase(it);
                } else if (mode != "incr-stall" || it->offset == 0) {
                    sendChunk(*it);
                }
                break;
            }
        } else if (type == XCB_SELECTION_REQUEST && mode != "silent") {
            const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
            if (!logPath.empty()) {
                xcb_get_atom_name_reply_t *name = xcb_get_atom_name_reply(
                    connection, xcb_get_atom_name(connection, request->target), nullptr);
                if (name) {
                    std::ofstream(logPath, std::ios::app) << std::string(
                        xcb_get_atom_name_name(name), size_t(xcb_get_atom_name_name_length(name)))
                                                          << '\n';
                    std::free(name);
                }
            }
            if (std::find(ignored.begin(), ignored.end(), request->target) != ignored.end()) {
                std::free(event);
                continue;
            }
            if (request->target == quitOn && askedAt == 0 && !quit()) {
                std::free(event);
                break;
            }
            if (const auto delay = delayed.find(request->target); delay != delayed.end())
                std::this_thread::sleep_for(std::chrono::milliseconds(delay->second));
            xcb_atom_t property
                = request->property == XCB_ATOM_NONE ? request->target : request->property;
            if (request->target == targets) {
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                    XCB_ATOM_ATOM, 32, uint32_t(offered.size()), offered.data());
            } else if (mode == "targets-only") {
                std::free(event);
                continue;
            } else if (mode == "wrong-format" && data.count(request->target)) {
                const uint32_t number = 42;
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                    XCB_ATOM_INTEGER, 32, 1, &number);
            } else if (const auto found = data.find(request->target); found != data.end()) {
                const std::string &bytes = *found->second;
                if (bytes.size() > incrAbove) {
                    const uint32_t size = uint32_t(bytes.size());
                    const uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(
                        connection, request->requestor, XCB_CW_EVENT_MASK, &watch);
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor,
                        property, incr, 32, 1, &size);
                    transfers.push_back(
                        {request->requestor, property, request->target, &bytes, 0, false});
                } else {
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor,
                        property, request->target, 8, uint32_t(bytes.size()), bytes.data());
                }
            } else {
                property = XCB_ATOM_NONE;
            }
            xcb_selection_notify_event_t notify {};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = property;
            xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                reinterpret_cast<const char *>(&notify));
            if (request->target == clearOn) {
                xcb_set_selection_owner(connection, XCB_WINDOW_NONE, clipboard, XCB_CURRENT_TIME);
                // What was just answered reaches the requestor before this client goes: a
                // round trip, since the server drops the requests it has not read yet
                // when a client closes with events of its own still unread.
                std::free(xcb_get_input_focus_reply(
                    connection, xcb_get_input_focus(connection), nullptr));
                std::free(event);
                break;
            }
        }
        std::free(event);
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
    return 0;
}
