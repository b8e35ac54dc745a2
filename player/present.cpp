// SPDX-License-Identifier: GPL-2.0-or-later
// The SDL_UpdateRect interposer that the plug-in binds to, and the snapshot writer it feeds.
#include "present.h"

#include <SDL.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "next.h"
#include "picture.h"
#include "stats.h"
#include "terminal.h"

namespace {

// Stands in for SDL's window update: each call is passed on to the real function, and updates of
// the whole window are also timed, noted for their pixel format and, when due, copied. Copies go
// through a short queue under a mutex to a thread that writes the PNG files; finishing drains the
// queue, joins the thread and builds the contact sheet. The hooks must be installed from the main
// thread before the first present, because these plain globals have no lock. A failed write or
// lack of memory ends the pictures, while presenting goes on.
SnapshotWriter *g_snapshots = nullptr;
StatsRecorder *g_stats = nullptr;
pthread_t g_main_thread;
// Atomic because the presenting thread writes them and PresentedFormat may be called on another; 0
// bits means that nothing has been presented yet.
std::atomic<int> g_bits{0};
std::atomic<bool> g_paletted{false};

// The window as the host kit reads it, in the PNG writer's form.
RgbImage CopySurface(SDL_Surface *surface)
{
    const Picture picture = ReadSurface(surface);
    RgbImage image;
    image.w = picture.w;
    image.h = picture.h;
    // Reserving three bytes per pixel keeps the loop from reallocating. If there is no memory the
    // exception leaves this function and is caught in the interposer.
    image.rgb.reserve(picture.rgb.size() * 3);
    for (const SDL_Color &c : picture.rgb) {
        image.rgb.push_back(c.r);
        image.rgb.push_back(c.g);
        image.rgb.push_back(c.b);
    }
    return image;
}

using UpdateRectFn = void (*)(SDL_Surface *, Sint32, Sint32, Uint32, Uint32);

}  // namespace

void InstallPresentHooks(SnapshotWriter *snapshots, StatsRecorder *stats)
{
    // The calling thread becomes the main thread for the worker test in the interposer. Either
    // pointer may be null, which turns that part off; the objects are not owned here and must
    // outlive the presents that use them.
    g_main_thread = pthread_self();
    g_snapshots = snapshots;
    g_stats = stats;
}

std::string PresentedFormat()
{
    const int bits = g_bits.load();
    if (bits == 0)
        return "no window presented";
    return "window " + std::to_string(bits) + " bpp" + (g_paletted.load() ? ", paletted" : "");
}

// C linkage and default visibility keep the symbol's plain name exported, which the plug-in needs
// to bind to it.
extern "C" __attribute__((visibility("default"))) void SDL_UpdateRect(SDL_Surface *screen, Sint32 x,
                                                                      Sint32 y, Uint32 w, Uint32 h)
{
    // Looked up once, on the first call. Calling SDL_UpdateRect by name here would only come back
    // into this function.
    static const UpdateRectFn real = Next<UpdateRectFn>("SDL_UpdateRect");
    // In SDL an all-zero rectangle means the whole surface. Partial updates and other surfaces are
    // passed on without being counted or copied.
    const bool whole = screen != nullptr && x == 0 && y == 0 && w == 0 && h == 0 &&
                       screen == SDL_GetVideoSurface();
    const bool worker = !pthread_equal(pthread_self(), g_main_thread);
    if (!whole) {
        if (real != nullptr)
            real(screen, x, y, w, h);
        return;
    }
    const long long cpu0 = g_stats != nullptr && worker ? ThisThreadCpuNs() : 0;
    if (real != nullptr)
        real(screen, x, y, w, h);
    // Read after the real update, so it marks the end of the present, and the CPU time taken next
    // leaves out the cost of the picture copy below.
    const long long t = MonotonicNs();
    if (g_stats != nullptr) {
        if (worker)
            g_stats->OnWorkerPresent(t, ThisThreadCpuNs() - cpu0, static_cast<pid_t>(gettid()));
        else
            g_stats->OnMainPresent();
    }
    g_bits.store(screen->format->BitsPerPixel);
    g_paletted.store(screen->format->palette != nullptr);
    // The presenting thread is the only one drawing now, so the copy is consistent. Nothing
    // may unwind into the plug-in's frames: a copy that finds no memory ends the pictures.
    if (g_snapshots != nullptr && g_snapshots->Due(t)) {
        try {
            g_snapshots->Add(CopySurface(screen), t);
        } catch (...) {
            g_snapshots->NoMemory("for a picture of the window");
        }
    }
}

// The factor is widened before the multiplication: 3600000 ms is 3.6e12 ns, too much for 32 bits.
// Times in the file names count from this construction.
SnapshotWriter::SnapshotWriter(std::string dir, int every_ms)
    : dir_(std::move(dir)), every_ns_(static_cast<long long>(every_ms) * 1000000LL),
      start_ns_(MonotonicNs())
{
}

bool SnapshotWriter::Start(std::string *error)
{
    const int failure = pthread_create(&thread_, nullptr, &SnapshotWriter::RunThread, this);
    // pthread_create returns its error code instead of setting errno.
    if (failure != 0) {
        *error = std::string("vpgls-play: cannot start the thread that writes the pictures: ") +
                 std::strerror(failure);
        return false;
    }
    started_ = true;
    return true;
}

void *SnapshotWriter::RunThread(void *self)
{
    SnapshotWriter *writer = static_cast<SnapshotWriter *>(self);
    try {
        writer->Run();
    } catch (...) {
        // An exception leaving a thread's start function would end the process. Unwinding has
        // already released the lock held in Run, so NoMemory can take the mutex again.
        writer->NoMemory("to write a picture");
    }
    return nullptr;
}

void SnapshotWriter::NoMemory(const char *what) noexcept
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first shortage is reported. When done_ was set for another reason, such as
        // Finish, the shortage is still recorded, so Finish can return it after the join.
        if (done_ && out_of_memory_ != nullptr)
            return;
        out_of_memory_ = what;
        done_ = true;
        queue_.clear();
    }
    cv_.notify_one();
    char line[160];
    std::snprintf(line, sizeof line, "vpgls-play: out of memory %s; no more pictures", what);
    SayFixed(line);
}

SnapshotWriter::~SnapshotWriter()
{
    // Does nothing if Finish has already run; otherwise it joins the thread before the members it
    // uses are destroyed.
    std::string ignored;
    Finish(&ignored);
}

bool SnapshotWriter::Due(long long t_ns)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // -1 means no picture yet, so the first present is due. With 500 ms, presents at 0, 400 and
    // 600 ms give pictures at 0 and 600, and the next is due from 1100.
    if (done_ || (last_ns_ >= 0 && t_ns - last_ns_ < every_ns_))
        return false;
    // The slot is used up even if Add then drops the picture because the queue is full.
    last_ns_ = t_ns;
    return true;
}

void SnapshotWriter::Add(RgbImage image, long long t_ns)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The writer is behind: this picture is left out rather than held.
        if (done_ || queue_.size() >= kMaxQueued)
            return;
        queue_.emplace_back(std::move(image), t_ns);
    }
    cv_.notify_one();
}

void SnapshotWriter::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return done_ || !queue_.empty(); });
        // An empty queue after the wait means done_ is set. Testing the queue and not done_ lets
        // pictures still waiting at Finish be written first.
        if (queue_.empty())
            return;
        auto item = std::move(queue_.front());
        queue_.pop_front();
        const int index = index_++;
        // Encoding and disk writes run without the lock, so the presenting thread never waits for
        // them in Due or Add.
        lock.unlock();
        char name[64];
        // Index 2 taken 1234 ms after the start becomes vpgls-0002-0001234ms.png; the zero padding
        // makes names sort in order of time.
        std::snprintf(name, sizeof name, "vpgls-%04d-%07lldms.png", index,
                      (item.second - start_ns_) / 1000000LL);
        const std::string path = dir_ + "/" + name;
        std::string error;
        const bool ok = WritePng(path, item.first, &error);
        lock.lock();
        if (ok) {
            files_.push_back(path);
        } else if (first_error_.empty()) {
            // Said when it happens; no more pictures are taken or written.
            first_error_ = error;
            done_ = true;
            queue_.clear();
            Say("vpgls-play: " + error + "; no more pictures");
        }
    }
}

int SnapshotWriter::written() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(files_.size());
}

std::string SnapshotWriter::Finish(std::string *error)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (finished_)
            return std::string();
        finished_ = true;
        // Stops new pictures but leaves the queue alone, so the writer still empties it before it
        // ends.
        done_ = true;
    }
    cv_.notify_one();
    // After the join the writer's file list and first error can be read without the lock.
    if (started_)
        pthread_join(thread_, nullptr);
    started_ = false;
    if (out_of_memory_ != nullptr) {
        *error = std::string("out of memory ") + out_of_memory_;
        said_ = true;
        return std::string();
    }
    if (!first_error_.empty()) {
        *error = first_error_;
        // The writer printed this error when it happened. Errors from the contact sheet below
        // leave said_ false, so the caller can tell that they are still unsaid.
        said_ = true;
        return std::string();
    }
    if (files_.empty())
        return std::string();
    // Up to 48 pictures, evenly spread over the run, 6 to a row. The sheet is 48 times a
    // picture, and a tight memory limit may leave no room for it.
    constexpr size_t kMaxTiles = 48;
    const std::string path = dir_ + "/contact-sheet.png";
    try {
        std::vector<RgbImage> tiles;
        const size_t n = files_.size();
        const size_t count = std::min(n, kMaxTiles);
        for (size_t i = 0; i < count; ++i) {
            // With 100 files and 48 tiles the picks run 0, 2, 4 and so on to 99, so first and last
            // are included. Up to 48 files each is picked once, and a single file is handled apart
            // to avoid dividing by zero.
            const size_t pick = count == 1 ? 0 : i * (n - 1) / (count - 1);
            RgbImage tile;
            if (!ReadPng(files_[pick], &tile, error))
                return std::string();
            tiles.push_back(std::move(tile));
        }
        if (!WritePng(path, ContactSheet(tiles, 6), error))
            return std::string();
    } catch (const std::bad_alloc &) {
        *error = path + ": out of memory for the contact sheet";
        return std::string();
    }
    return path;
}

// Makes DIR (and its parents) for the pictures; one line in *error on failure.
bool MakeSnapshotDir(const std::string &dir, std::string *error)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash: "/a/b" gives "/a", then "/a/b". At the
        // last part the search returns npos, and substr then yields the whole path.
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty())
            continue;
        // EEXIST is also what mkdir reports for a plain file of that name, so the check after the
        // loop has to confirm a directory. An empty DIR makes nothing and fails there too.
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "vpgls-play: " + dir +
                     ": cannot make the snapshot directory: " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(dir.c_str(), W_OK) != 0) {
        *error = "vpgls-play: " + dir + ": not a writable directory";
        return false;
    }
    return true;
}
