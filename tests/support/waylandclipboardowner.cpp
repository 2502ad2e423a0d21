// A Wayland clipboard owner for the tests: takes the clipboard through wlroots' data
// control and serves the given MIME types from files, or misbehaves on purpose.
//
// waylandclipboardowner [options] TYPE=FILE...
//   --mode normal|silent        silent takes every request and never writes its pipe
//   --log FILE                  append the name of every requested type
//   --delay TYPE=MS             answer TYPE only after MS milliseconds
//   --filler COUNT:LENGTH       list COUNT types that are never served before the last
//                               served one, each LENGTH bytes long with control
//                               characters in it
//
// Prints "ready <CLOCK_MONOTONIC nanoseconds when the compositor had taken the change>"
// and exits when another client takes the clipboard.

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace {

struct Options
{
    bool silent = false;
    std::string log;
    std::map<std::string, int> delays;
    int fillers = 0;
    size_t fillerLength = 0;
    std::vector<std::pair<std::string, std::string>> served;
};

Options options;
wl_seat *seat;
zwlr_data_control_manager_v1 *manager;
bool cancelled;
std::vector<int> heldPipes;

[[noreturn]] void die(const std::string &message)
{
    std::fprintf(stderr, "waylandclipboardowner: %s\n", message.c_str());
    std::exit(2);
}

std::string readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void announced(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

void removed(void *, wl_registry *, uint32_t) { }

const wl_registry_listener registryListener {&announced, &removed};

void send(void *, zwlr_data_control_source_v1 *, const char *mimeType, int32_t fd)
{
    if (!options.log.empty()) {
        std::ofstream log(options.log, std::ios::app);
        log << mimeType << '\n';
    }
    if (options.silent) {
        // Keeps the write end open and never writes: the reader sees neither data nor end.
        heldPipes.push_back(fd);
        return;
    }
    if (const auto delay = options.delays.find(mimeType); delay != options.delays.end())
        std::this_thread::sleep_for(std::chrono::milliseconds(delay->second));
    for (const auto &[type, path] : options.served) {
        if (type != mimeType)
            continue;
        const std::string bytes = readFile(path);
        size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (count <= 0)
                break;
            written += size_t(count);
        }
        break;
    }
    ::close(fd);
}

void sourceCancelled(void *, zwlr_data_control_source_v1 *)
{
    cancelled = true;
}

const zwlr_data_control_source_v1_listener sourceListener {&send, &sourceCancelled};

void offerFillers(wl_display *display, zwlr_data_control_source_v1 *source)
{
    for (int filler = 0; filler < options.fillers; ++filler) {
        std::string type = "application/x-filler-" + std::to_string(filler) + "\n\x1b[2J\t";
        type.resize(std::max(type.size(), options.fillerLength), 'f');
        zwlr_data_control_source_v1_offer(source, type.c_str());
        // The compositor reads as it goes: a long list must not overflow the socket.
        while (wl_display_flush(display) < 0 && errno == EAGAIN) {
            pollfd writable {wl_display_get_fd(display), POLLOUT, 0};
            ::poll(&writable, 1, -1);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                die("missing value for " + argument);
            return argv[++i];
        };
        if (argument == "--mode") {
            const std::string mode = value();
            if (mode != "normal" && mode != "silent")
                die("unknown mode " + mode);
            options.silent = mode == "silent";
        } else if (argument == "--log") {
            options.log = value();
        } else if (argument == "--delay") {
            const std::string delay = value();
            const size_t equals = delay.rfind('=');
            if (equals == std::string::npos)
                die("bad delay " + delay);
            options.delays[delay.substr(0, equals)] = std::atoi(delay.c_str() + equals + 1);
        } else if (argument == "--filler") {
            const std::string filler = value();
            const size_t colon = filler.find(':');
            if (colon == std::string::npos)
                die("bad filler " + filler);
            options.fillers = std::atoi(filler.c_str());
            options.fillerLength = size_t(std::atoi(filler.c_str() + colon + 1));
        } else {
            const size_t equals = argument.rfind('=');
            if (equals == std::string::npos)
                die("bad argument " + argument);
            options.served.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
        }
    }

    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        die("cannot connect to the compositor");
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!seat || !manager)
        die("the compositor lacks a seat or wlr data control");

    zwlr_data_control_device_v1 *device
        = zwlr_data_control_manager_v1_get_data_device(manager, seat);
    zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, nullptr);
    for (size_t served = 0; served < options.served.size(); ++served) {
        if (served + 1 == options.served.size())
            offerFillers(display, source);
        zwlr_data_control_source_v1_offer(source, options.served[served].first.c_str());
    }
    zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("ready %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);

    while (!cancelled && wl_display_dispatch(display) >= 0) { }
    return 0;
}
