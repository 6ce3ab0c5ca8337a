// One measured start of a windowed program under the X server of $DISPLAY:
//   bench_first_paint [--shot FILE.ppm] [--settle SECONDS] [--detail] -- COMMAND ARGS...
// starts COMMAND, watches the window's area (the top-left 1180x800 of the
// root: no window manager places it elsewhere) and prints
//   CONTENT_MS PAINT_MS PSS_KB DISTINCT_KB CPU_MS
// CONTENT_MS: from the exec to the first grab showing content, that is more
//   than a background: at least `content_pixels` pixels differ from the
//   grab's most common colour. A view's background, painted before its page,
//   is one colour and does not count; nor does the root's black.
// PAINT_MS: from the exec to the first grab that is not all black.
// PSS_KB: the proportional set size of COMMAND and every process below it
//   (the web and network processes), SECONDS (10) after the content showed;
//   with --detail each process's share goes to standard error.
// DISTINCT_KB: the tree's resident pages, each physical page once.
// CPU_MS: the processor time the tree had spent when the content showed;
//   unlike the wall time it hardly moves with the load of the machine.
// Then COMMAND is ended and every process of its tree waited for, so that
// none lingers into the next run and shares its pages.
// With --shot, the first grab with content is written as a PPM image.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int area_width = 1180;
constexpr int area_height = 800;
constexpr int content_pixels = 200;
constexpr auto give_up = std::chrono::seconds(30);
constexpr auto poll_every = std::chrono::milliseconds(2);

struct Grabber {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};

    bool open() {
        display = XOpenDisplay(nullptr);
        if (display == nullptr || !XShmQueryExtension(display)) return false;
        int screen = DefaultScreen(display);
        image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                nullptr, &segment, area_width, area_height);
        if (image == nullptr) return false;
        segment.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
        if (segment.shmid < 0) return false;
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        bool attached = XShmAttach(display, &segment);
        XSync(display, False);
        shmctl(segment.shmid, IPC_RMID, nullptr);  // freed once both sides detach
        return attached;
    }

    bool grab() { return XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes); }

    std::uint32_t pixel(int x, int y) const {
        return *reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line + x * 4) & 0xffffff;
    }

    // Pixels that are not the most common colour, and whether all are black.
    std::pair<long, bool> look() const {
        std::unordered_map<std::uint32_t, long> counts;
        bool black = true;
        for (int y = 0; y < area_height; ++y)
            for (int x = 0; x < area_width; ++x) {
                auto p = pixel(x, y);
                ++counts[p];
                black = black && p == 0;
            }
        long most = 0;
        for (const auto& [colour, count] : counts) most = std::max(most, count);
        return {long(area_width) * area_height - most, black};
    }

    void save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << area_width << ' ' << area_height << "\n255\n";
        for (int y = 0; y < area_height; ++y)
            for (int x = 0; x < area_width; ++x) {
                auto p = pixel(x, y);
                char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
                out.write(rgb, 3);
            }
    }
};

// The process and its descendants, read from the children of each thread.
std::vector<pid_t> tree_of(pid_t root) {
    std::vector<pid_t> pids{root};
    for (std::size_t i = 0; i < pids.size(); ++i) {
        std::error_code failed;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pids[i]) + "/task", failed)) {
            std::ifstream children(task.path() / "children");
            long pid;
            while (children >> pid) pids.push_back(pid_t(pid));
        }
    }
    return pids;
}

long rollup_kb(pid_t pid, const char* field) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    std::size_t length = std::strlen(field);
    while (std::getline(rollup, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return 0;
}

// Resident pages of the whole tree, each physical page once: what the tree
// would hold if no process outside it shared its libraries. Unlike PSS it
// does not move with whatever else runs on the machine. Needs the page
// frame numbers of /proc/PID/pagemap, which only root reads; else 0.
long distinct_kb(const std::vector<pid_t>& tree) {
    std::unordered_set<std::uint64_t> frames;
    const unsigned long page = sysconf(_SC_PAGESIZE);
    constexpr unsigned long chunk_pages = 65536;
    for (pid_t pid : tree) {
        std::string base = "/proc/" + std::to_string(pid);
        std::ifstream maps(base + "/maps");
        int pagemap = open((base + "/pagemap").c_str(), O_RDONLY);
        if (pagemap < 0) continue;
        std::string line;
        std::vector<std::uint64_t> entries;
        while (std::getline(maps, line)) {
            unsigned long from = 0, to = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2 || to <= from) continue;
            if (line.find("[vsyscall]") != std::string::npos) continue;
            // In chunks: the script engine reserves ranges of many gigabytes.
            for (unsigned long at = from / page; at < to / page; at += chunk_pages) {
                entries.resize(std::min<unsigned long>(chunk_pages, to / page - at));
                ssize_t got = pread(pagemap, entries.data(), entries.size() * 8, off_t(at * 8));
                for (ssize_t i = 0; i < got / 8; ++i) {
                    std::uint64_t entry = entries[std::size_t(i)];
                    std::uint64_t frame = entry & ((1ull << 55) - 1);
                    if ((entry >> 63) & 1 && frame != 0) frames.insert(frame);
                }
            }
        }
        close(pagemap);
    }
    return long(frames.size()) * page / 1024;
}

// CPU time (user and system) the tree has spent so far, in milliseconds.
long cpu_ms(const std::vector<pid_t>& tree) {
    long ticks = 0;
    for (pid_t pid : tree) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto end = text.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        // After the name: state is field 3; utime and stime are 14 and 15.
        for (int i = 3; i <= 13; ++i) fields >> field;
        long user = 0, system = 0;
        fields >> user >> system;
        ticks += user + system;
    }
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

void end_tree(pid_t root, const std::vector<pid_t>& tree) {
    kill(root, SIGTERM);
    waitpid(root, nullptr, 0);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    for (pid_t pid : tree) {
        while (pid != root && alive(pid) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (pid != root && alive(pid)) kill(pid, SIGKILL);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> shot;
    int settle = 10;
    bool detail = false;
    int first = 1;
    for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
        if (std::strcmp(argv[first], "--shot") == 0 && first + 1 < argc)
            shot = argv[++first];
        else if (std::strcmp(argv[first], "--settle") == 0 && first + 1 < argc)
            settle = std::atoi(argv[++first]);
        else if (std::strcmp(argv[first], "--detail") == 0)
            detail = true;
    }
    if (first + 1 >= argc) {
        std::fprintf(stderr,
                     "usage: bench_first_paint [--shot FILE.ppm] [--settle SECONDS] [--detail] -- COMMAND ARGS...\n");
        return 2;
    }
    Grabber grabber;
    if (!grabber.open()) {
        std::fprintf(stderr, "bench_first_paint: no X display with MIT-SHM\n");
        return 1;
    }
    auto start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[first + 1], argv + first + 1);
        _exit(127);
    }
    auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    std::optional<double> painted, content;
    long content_cpu = 0;
    while (!content && Clock::now() - start < give_up) {
        if (grabber.grab()) {
            double at = since();
            auto [differing, black] = grabber.look();
            if (!black && !painted) painted = at;
            if (!black && differing >= content_pixels) {
                content = at;
                content_cpu = cpu_ms(tree_of(child));
                if (shot) grabber.save(*shot);
            }
        }
        std::this_thread::sleep_for(poll_every);
    }
    if (content)
        std::this_thread::sleep_until(start + std::chrono::duration<double, std::milli>(*content) +
                                      std::chrono::seconds(settle));
    auto tree = tree_of(child);
    long pss = 0;
    for (pid_t pid : tree) {
        long own = rollup_kb(pid, "Pss");
        pss += own;
        if (detail) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            std::getline(comm, name);
            std::fprintf(stderr, "%-16s PSS %7ld kB (anonymous %7ld, files %7ld, shared memory %6ld)\n", name.c_str(),
                         own, rollup_kb(pid, "Pss_Anon"), rollup_kb(pid, "Pss_File"), rollup_kb(pid, "Pss_Shmem"));
        }
    }
    long distinct = distinct_kb(tree);
    end_tree(child, tree);
    auto show = [](const std::optional<double>& ms) { return ms ? std::to_string(long(*ms)) : std::string("nan"); };
    std::printf("%s %s %ld %ld %ld\n", show(content).c_str(), show(painted).c_str(), pss, distinct, content_cpu);
    return content ? 0 : 1;
}
