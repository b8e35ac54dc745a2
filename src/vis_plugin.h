// SPDX-License-Identifier: GPL-2.0-or-later
// The player's visualisation plug-in record, written from its documented slot table.
// Slot order and types must match the player exactly: it reads the record by offset.
#ifndef VPGLS_VIS_PLUGIN_H
#define VPGLS_VIS_PLUGIN_H

#include <cstddef>
#include <cstdint>

using gint16 = std::int16_t;

constexpr int kPcmChannels = 2;
constexpr int kPcmSamples = 512;
constexpr int kFreqSamples = 256;

extern "C" {

struct VisPlugin {
    void *handle;      // the player's
    char *filename;    // the player's
    int xmms_session;  // the player's
    char *description;
    int num_pcm_chs_wanted;
    int num_freq_chs_wanted;
    void (*init)(void);
    void (*cleanup)(void);
    void (*about)(void);
    void (*configure)(void);
    void (*disable_plugin)(VisPlugin *);  // the player's to fill
    void (*playback_start)(void);
    void (*playback_stop)(void);
    void (*render_pcm)(gint16 pcm_data[kPcmChannels][kPcmSamples]);
    void (*render_freq)(gint16 freq_data[kPcmChannels][kFreqSamples]);
};

// The one entry point the player looks up by name.
typedef VisPlugin *(*get_vplugin_info_fn)(void);

}  // extern "C"

#if defined(__LP64__)
static_assert(sizeof(gint16) == 2, "gint16 is 16 bits");
static_assert(offsetof(VisPlugin, handle) == 0, "VisPlugin layout");
static_assert(offsetof(VisPlugin, filename) == 8, "VisPlugin layout");
static_assert(offsetof(VisPlugin, xmms_session) == 16, "VisPlugin layout");
static_assert(offsetof(VisPlugin, description) == 24, "VisPlugin layout");
static_assert(offsetof(VisPlugin, num_pcm_chs_wanted) == 32, "VisPlugin layout");
static_assert(offsetof(VisPlugin, num_freq_chs_wanted) == 36, "VisPlugin layout");
static_assert(offsetof(VisPlugin, init) == 40, "VisPlugin layout");
static_assert(offsetof(VisPlugin, cleanup) == 48, "VisPlugin layout");
static_assert(offsetof(VisPlugin, about) == 56, "VisPlugin layout");
static_assert(offsetof(VisPlugin, configure) == 64, "VisPlugin layout");
static_assert(offsetof(VisPlugin, disable_plugin) == 72, "VisPlugin layout");
static_assert(offsetof(VisPlugin, playback_start) == 80, "VisPlugin layout");
static_assert(offsetof(VisPlugin, playback_stop) == 88, "VisPlugin layout");
static_assert(offsetof(VisPlugin, render_pcm) == 96, "VisPlugin layout");
static_assert(offsetof(VisPlugin, render_freq) == 104, "VisPlugin layout");
static_assert(sizeof(VisPlugin) == 112, "VisPlugin layout");
#endif

#endif  // VPGLS_VIS_PLUGIN_H
