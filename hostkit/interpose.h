// The player's side of the SDL boundary, by symbol interposition in the host executable: faults
// injected into the plug-in's start-up steps and allocation, the pictures it presents, the logo
// surfaces it holds, slowed window locks.
#ifndef VPGLS_HOSTKIT_INTERPOSE_H
#define VPGLS_HOSTKIT_INTERPOSE_H

#include <SDL.h>

#include <vector>

// One start-up step or worker allocation to fail, once, at its next call from the plug-in.
enum class Fault {
    kNone,
    kSdlInit,      // SDL_Init
    kVideoInfo,    // SDL_GetVideoInfo
    kWindow,       // SDL_SetVideoMode
    kLogoDecode,   // IMG_ReadXPMFromArray
    kLogoConvert,  // SDL_DisplayFormat
    kAlloc,        // the plug-in's next allocation: the history at start-up, an entry later
    kMutex,        // SDL_CreateMutex
    kThread,       // SDL_CreateThread
};
void ArmFault(Fault fault);
bool FaultPending();
// Surfaces that the plug-in's logo decode and conversion returned and nobody freed yet.
int LogoSurfacesAlive();

// A copy of the window as it was presented.
struct Picture {
    int w = 0;
    int h = 0;
    int bytes_per_pixel = 0;
    std::vector<Uint32> pixels;  // pixel values, row by row
    std::vector<SDL_Color> rgb;  // the same pixels as colours
    Uint32 at(int x, int y) const { return pixels[static_cast<size_t>(y * w + x)]; }
    SDL_Color color(int x, int y) const { return rgb[static_cast<size_t>(y * w + x)]; }
};

// Reads every pixel of a surface (the caller makes sure nobody draws meanwhile).
Picture ReadSurface(SDL_Surface *surface);

struct PresentLog {
    int total = 0;         // whole-window updates of the video surface
    int from_other = 0;    // of them, made on a thread other than the main one
    int while_barred = 0;  // of them, made on another thread while presents were barred
};
PresentLog Presents();
// Waits until at least n presents have been made in all; false on time-out.
bool WaitForPresents(int n, int timeout_ms);
// The picture of the latest present.
Picture LastPresent();
// While barred, any present from another thread than the main one is counted as a violation.
void BarOtherPresents(bool barred);
// Makes every lock of the window from another thread than the main one take this long, so
// that a frame is likely to be in progress whenever the host calls into the plug-in.
void DelayOtherLocks(int microseconds);

// The window surface the plug-in drew into (the same SDL as the plug-in's).
SDL_Surface *Window();

#endif  // VPGLS_HOSTKIT_INTERPOSE_H
