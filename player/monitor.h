// SPDX-License-Identifier: GPL-2.0-or-later
// --monitor: what the desktop plays, from the sound server's monitor of its default output (or
// a source named), through libpulse, which PipeWire's PulseAudio server answers too.
#ifndef VPGLS_PLAYER_MONITOR_H
#define VPGLS_PLAYER_MONITOR_H

#include <memory>
#include <string>

#include "source.h"

// Connects to the sound server and records `source` (empty: the monitor of the default output)
// in blocks of 512 stereo frames at the source's own rate, on a thread of its own. Null with
// one line in *error when there is no sound server, no such source, or no thread.
std::unique_ptr<BlockSource> OpenMonitorSource(const std::string &source, std::string *error);

#endif  // VPGLS_PLAYER_MONITOR_H
