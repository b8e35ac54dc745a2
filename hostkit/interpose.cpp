// Symbol interposition for a host: the host executable exports these SDL entry points and the
// plug-in's allocation, so the dlopen'ed plug-in binds to them before libSDL.
#include <SDL.h>
#include <SDL_image.h>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "interpose.h"
#include "next.h"

namespace {

std::atomic<Fault> armed{Fault::kNone};
// Surfaces the plug-in got from the logo decode and conversion and has not freed yet.
std::mutex logo_mutex;
std::vector<SDL_Surface *> logo_surfaces;

void TrackLogo(SDL_Surface *s)
{
    std::lock_guard<std::mutex> lock(logo_mutex);
    logo_surfaces.push_back(s);
}

bool Fire(Fault fault, const void *return_address)
{
    if (armed.load() != fault || !FromPlugin(return_address))
        return false;
    Fault expected = fault;
    return armed.compare_exchange_strong(expected, Fault::kNone);
}

std::mutex present_mutex;
std::condition_variable present_cv;
PresentLog present_log;
Picture last_present;
bool others_barred = false;
std::atomic<int> other_lock_delay_us{0};
pthread_t main_thread = pthread_self();  // static initialisation runs on the main thread

}  // namespace

// Only calls made by the plug-in itself may fail: SDL calls its own entry points too.
bool FromPlugin(const void *return_address)
{
    Dl_info info;
    if (dladdr(return_address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    return std::strstr(info.dli_fname, "libvpgls") != nullptr;
}

void ArmFault(Fault fault)
{
    armed.store(fault);
}

bool FaultPending()
{
    return armed.load() != Fault::kNone;
}

int LogoSurfacesAlive()
{
    std::lock_guard<std::mutex> lock(logo_mutex);
    return static_cast<int>(logo_surfaces.size());
}

Picture ReadSurface(SDL_Surface *surface)
{
    Picture picture;
    picture.w = surface->w;
    picture.h = surface->h;
    picture.bytes_per_pixel = surface->format->BytesPerPixel;
    picture.pixels.resize(static_cast<size_t>(surface->w * surface->h));
    picture.rgb.resize(picture.pixels.size());
    SDL_LockSurface(surface);
    for (int y = 0; y < surface->h; ++y) {
        const Uint8 *row = static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; ++x) {
            const Uint8 *p = row + x * picture.bytes_per_pixel;
            Uint32 v = 0;
            switch (picture.bytes_per_pixel) {
            case 1:
                v = *p;
                break;
            case 2: {
                Uint16 s;
                std::memcpy(&s, p, 2);
                v = s;
                break;
            }
            case 3:
                v = static_cast<Uint32>(p[0] | p[1] << 8 | p[2] << 16);
                break;
            case 4:
                std::memcpy(&v, p, 4);
                break;
            }
            const size_t i = static_cast<size_t>(y * surface->w + x);
            picture.pixels[i] = v;
            SDL_Color &c = picture.rgb[i];
            SDL_GetRGB(v, surface->format, &c.r, &c.g, &c.b);
            c.unused = 0;
        }
    }
    SDL_UnlockSurface(surface);
    return picture;
}

PresentLog Presents()
{
    std::lock_guard<std::mutex> lock(present_mutex);
    return present_log;
}

bool WaitForPresents(int n, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(present_mutex);
    return present_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [n] { return present_log.total >= n; });
}

Picture LastPresent()
{
    std::lock_guard<std::mutex> lock(present_mutex);
    return last_present;
}

void DelayOtherLocks(int microseconds)
{
    other_lock_delay_us.store(microseconds);
}

void BarOtherPresents(bool barred)
{
    std::lock_guard<std::mutex> lock(present_mutex);
    others_barred = barred;
}

SDL_Surface *Window()
{
    return SDL_GetVideoSurface();
}

extern "C" {

int SDL_Init(Uint32 flags)
{
    if (Fire(Fault::kSdlInit, __builtin_return_address(0)))
        return -1;
    return Next<int (*)(Uint32)>("SDL_Init")(flags);
}

const SDL_VideoInfo *SDL_GetVideoInfo(void)
{
    if (Fire(Fault::kVideoInfo, __builtin_return_address(0)))
        return nullptr;
    return Next<const SDL_VideoInfo *(*)(void)>("SDL_GetVideoInfo")();
}

SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    if (Fire(Fault::kWindow, __builtin_return_address(0)))
        return nullptr;
    return Next<SDL_Surface *(*)(int, int, int, Uint32)>("SDL_SetVideoMode")(width, height, bpp,
                                                                             flags);
}

SDL_Surface *IMG_ReadXPMFromArray(char **xpm)
{
    if (Fire(Fault::kLogoDecode, __builtin_return_address(0)))
        return nullptr;
    SDL_Surface *s = Next<SDL_Surface *(*)(char **)>("IMG_ReadXPMFromArray")(xpm);
    if (s != nullptr && FromPlugin(__builtin_return_address(0)))
        TrackLogo(s);
    return s;
}

SDL_Surface *SDL_DisplayFormat(SDL_Surface *surface)
{
    if (Fire(Fault::kLogoConvert, __builtin_return_address(0)))
        return nullptr;
    SDL_Surface *s = Next<SDL_Surface *(*)(SDL_Surface *)>("SDL_DisplayFormat")(surface);
    if (s != nullptr && s != surface && FromPlugin(__builtin_return_address(0)))
        TrackLogo(s);
    return s;
}

void SDL_FreeSurface(SDL_Surface *surface)
{
    {
        std::lock_guard<std::mutex> lock(logo_mutex);
        for (auto it = logo_surfaces.begin(); it != logo_surfaces.end(); ++it) {
            if (*it == surface) {
                logo_surfaces.erase(it);
                break;
            }
        }
    }
    Next<void (*)(SDL_Surface *)>("SDL_FreeSurface")(surface);
}

SDL_mutex *SDL_CreateMutex(void)
{
    if (Fire(Fault::kMutex, __builtin_return_address(0)))
        return nullptr;
    return Next<SDL_mutex *(*)(void)>("SDL_CreateMutex")();
}

SDL_Thread *SDL_CreateThread(int (*fn)(void *), void *data)
{
    if (Fire(Fault::kThread, __builtin_return_address(0)))
        return nullptr;
    return Next<SDL_Thread *(*)(int (*)(void *), void *)>("SDL_CreateThread")(fn, data);
}

int SDL_LockSurface(SDL_Surface *surface)
{
    const int result = Next<int (*)(SDL_Surface *)>("SDL_LockSurface")(surface);
    const int delay = other_lock_delay_us.load();
    if (delay > 0 && !pthread_equal(pthread_self(), main_thread) &&
        surface == SDL_GetVideoSurface())
        usleep(static_cast<useconds_t>(delay));
    return result;
}

void SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
    Next<void (*)(SDL_Surface *, Sint32, Sint32, Uint32, Uint32)>("SDL_UpdateRect")(screen, x, y, w,
                                                                                    h);
    if (screen != SDL_GetVideoSurface() || x != 0 || y != 0 || w != 0 || h != 0)
        return;
    // The presenting thread is the only one drawing now, so the copy is consistent.
    Picture picture = ReadSurface(screen);
    {
        std::lock_guard<std::mutex> lock(present_mutex);
        present_log.total++;
        if (!pthread_equal(pthread_self(), main_thread)) {
            present_log.from_other++;
            if (others_barred)
                present_log.while_barred++;
        }
        last_present = std::move(picture);
    }
    present_cv.notify_all();
}

}  // extern "C"

// The plug-in allocates its history with the non-throwing operator new.
void *operator new(std::size_t size, const std::nothrow_t &tag) noexcept
{
    if (Fire(Fault::kAlloc, __builtin_return_address(0)))
        return nullptr;
    using Fn = void *(*)(std::size_t, const std::nothrow_t &);
    static Fn next = Next<Fn>("_ZnwmRKSt9nothrow_t");
    return next(size, tag);
}
