// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmarks' fixtures: surfaces at each depth, the full history, the frame's lines and
// stores from the picture model, and the checks that these match what the plug-in draws.
#include "scene.h"

#include "raster.h"

namespace {

// Steps the state in place, modulo 2^32 through unsigned wrap-around, so a fixed seed gives the
// same samples and lines on every run.
Uint32 NextRandom(Uint32 *state)
{
    *state = *state * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly (bit 0 just alternates). Dropping eight of
    // them leaves a value of 24 bits, which the callers cut down with % or a cast.
    return *state >> 8;
}

// The history's pairs, oldest first, as the picture model takes them.
std::vector<SamplePair> HistoryPairs(const graph_list &graph)
{
    std::vector<SamplePair> pairs;
    // MakeFullHistory writes the samples through a cast to Uint16, where -1 is 65535; the cast to
    // gint16 brings the sign back.
    for (const graph_list_entry *glep = graph.glep_head; glep != nullptr; glep = glep->glep_next)
        pairs.emplace_back(static_cast<gint16>(glep->i_amp_l), static_cast<gint16>(glep->i_amp_r));
    return pairs;
}

// Writes *error only when the vectors differ.
bool SamePixels(const std::vector<Uint8> &a, const std::vector<Uint8> &b, const char *what,
                int bits, std::string *error)
{
    if (a == b)
        return true;
    std::size_t first = 0;
    // If one vector is the beginning of the other, the scan stops at the shorter length, and that
    // is the byte reported.
    while (first < a.size() && first < b.size() && a[first] == b[first])
        ++first;
    *error = std::string(what) + " differs at " + std::to_string(bits) + " bits, first at byte " +
             std::to_string(first);
    return false;
}

}  // namespace

// The caller owns the surface and gets nullptr if SDL cannot make it. At 8 bits the masks stay
// zero, because the colours come from the palette.
SDL_Surface *MakeSurface(int bits, int width, int height)
{
    Uint32 rmask = 0;
    Uint32 gmask = 0;
    Uint32 bmask = 0;
    if (bits == 16) {
        rmask = 0xF800;
        gmask = 0x07E0;
        bmask = 0x001F;
    } else if (bits == 24 || bits == 32) {
        rmask = 0xFF0000;
        gmask = 0x00FF00;
        bmask = 0x0000FF;
    }
    SDL_Surface *surface =
        SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, bits, rmask, gmask, bmask, 0);
    if (surface != nullptr && bits == 8) {
        SDL_Color palette[256];
        for (int i = 0; i < 256; ++i) {
            // The index itself holds the colour: three bits of red, three of green, two of blue,
            // each stretched to 0..255. Index 37 (binary 001 001 01) gives 36, 36, 85, and index
            // 255 gives white.
            palette[i].r = static_cast<Uint8>(((i >> 5) & 7) * 255 / 7);
            palette[i].g = static_cast<Uint8>(((i >> 2) & 7) * 255 / 7);
            palette[i].b = static_cast<Uint8>((i & 3) * 255 / 3);
            palette[i].unused = 0;
        }
        SDL_SetColors(surface, palette, 0, 256);
    }
    return surface;
}

// The caller owns the history and releases it with HistoryFree. If an append fails, the part
// already built is freed and nullptr returned.
graph_list *MakeFullHistory()
{
    // Left and right samples of the pairs placed among the pseudo-random ones.
    static const Sint16 kSpecial[][2] = {
        {0, 0},          // silence: nothing drawn
        {32767, 32767},  // equal amplitudes, 100 and 100
        {-1, 0},         // left only, full scale
        {-325, 12000},   // left-dominant
        {-1, -1},        // both full scale
    };
    graph_list *graph = HistoryCreate();
    if (graph == nullptr)
        return nullptr;
    Uint32 seed = 20240607u;
    for (int k = 0; k < 40; ++k) {
        graph_list_entry *glep = HistoryAppend(graph);
        if (glep == nullptr) {
            HistoryFree(graph);
            return nullptr;
        }
        // Picks k = 3, 11, 19, 27 and 35, for which k / 8 runs over rows 0 to 4 of kSpecial. A
        // longer loop needs more rows: k = 43 would read row 5.
        if (k % 8 == 3) {
            glep->i_amp_l = static_cast<Uint16>(kSpecial[k / 8][0]);
            glep->i_amp_r = static_cast<Uint16>(kSpecial[k / 8][1]);
        } else {
            // Left is drawn before right in a statement of its own, which fixes the order of the
            // random values. The cast keeps the low 16 of the 24 bits.
            glep->i_amp_l = static_cast<Uint16>(NextRandom(&seed));
            glep->i_amp_r = static_cast<Uint16>(NextRandom(&seed));
        }
        glep->i_diff_l_r = static_cast<Sint32>(glep->i_amp_l) - static_cast<Sint32>(glep->i_amp_r);
        HistoryTrim(graph);
    }
    return graph;
}

// Counts the model's points before any clipping, so points outside a surface are included.
Sint32 LinePixelCount(const Line &line)
{
    return static_cast<Sint32>(LinePoints(line).size());
}

void LineLastPixel(const Line &line, Sint32 *x, Sint32 *y)
{
    // back() needs at least one point, so a line of zero displacement must be kept out by the
    // caller, for instance with LinePixelCount.
    const PicturePoint last = LinePoints(line).back();
    *x = last.x;
    *y = last.y;
}

void AppendLineStores(const SDL_Surface *surface, const Line &line, std::vector<Store> *stores)
{
    const Sint32 bpp = surface->format->BytesPerPixel;
    if (bpp < 1 || bpp > 4)
        return;
    for (const PicturePoint &p : LinePoints(line)) {
        // Clipping is done point by point, so a line that starts outside still yields its inner
        // part. It must come before the cast below, which would turn a negative offset into a huge
        // one.
        if (p.x < 0 || p.x >= surface->w || p.y < 0 || p.y >= surface->h)
            continue;
        // The pitch, not the width, leads from row to row. At 24 bits with a pitch of 112, the
        // point (36, 1) lies at 36 * 3 + 112 = 220.
        stores->push_back({static_cast<Uint32>(p.x * bpp + p.y * surface->pitch), line.color});
    }
}

// Chooses the depth once, outside the loop over the stores. Nothing is checked against the
// surface's size: the offsets must have been worked out for the same pitch, height and depth.
void ApplyStores(SDL_Surface *surface, const std::vector<Store> &stores)
{
    Uint8 *base = static_cast<Uint8 *>(surface->pixels);
    switch (surface->format->BytesPerPixel) {
    case 1: ApplyStores<1>(base, stores.data(), stores.size()); break;
    case 2: ApplyStores<2>(base, stores.data(), stores.size()); break;
    case 3: ApplyStores<3>(base, stores.data(), stores.size()); break;
    case 4: ApplyStores<4>(base, stores.data(), stores.size()); break;
    default: break;
    }
}

std::vector<Uint8> ReadPixels(const SDL_Surface *surface)
{
    // The length of a row without padding, so that bytes which belong to no pixel cannot make two
    // pictures differ.
    const std::size_t row = static_cast<std::size_t>(surface->w) * surface->format->BytesPerPixel;
    std::vector<Uint8> pixels(row * static_cast<std::size_t>(surface->h));
    const Uint8 *src = static_cast<const Uint8 *>(surface->pixels);
    for (int y = 0; y < surface->h; ++y)
        std::memcpy(&pixels[row * static_cast<std::size_t>(y)], src + y * surface->pitch, row);
    return pixels;
}

void Scribble(SDL_Surface *surface, Uint8 seed)
{
    Uint8 *p = static_cast<Uint8 *>(surface->pixels);
    const std::size_t size =
        static_cast<std::size_t>(surface->pitch) * static_cast<std::size_t>(surface->h);
    // Since 7 is odd, the pattern repeats only after 256 bytes, and neighbouring bytes differ.
    for (std::size_t i = 0; i < size; ++i)
        p[i] = static_cast<Uint8>(seed + i * 7);
}

bool BuildFrameScene(int bits, FrameScene *scene, std::string *error)
{
    // Both pointers are overwritten, so a scene built earlier must go through FreeFrameScene
    // first. After a failure, whatever was made stays in the scene, which still owns it.
    scene->surface = MakeSurface(bits);
    scene->graph = MakeFullHistory();
    if (scene->surface == nullptr || scene->graph == nullptr) {
        *error = "cannot make the surface or the history at " + std::to_string(bits) + " bits";
        return false;
    }
    if (scene->graph->i_n_entries != 40) {
        *error = "the history does not hold 40 entries";
        return false;
    }
    SDL_Surface *s = scene->surface;
    scene->rect = {0, 0, static_cast<Uint16>(s->w), static_cast<Uint16>(s->h)};
    scene->half_w = s->w / 2;
    scene->half_h = s->h / 2;
    BuildColorTables(s->format, scene->colors, scene->colors1);
    scene->fixed = MapFixedColors(s->format);
    scene->lines = FrameLines(s->format, scene->half_w, scene->half_h, HistoryPairs(*scene->graph));
    // AppendLineStores only adds, so stores left from an earlier build would be replayed too.
    scene->stores.clear();
    for (const Line &line : scene->lines)
        AppendLineStores(s, line, &scene->stores);

    // The two pictures start from different patterns, 1 + 7i here and 2 + 7i below. A byte that
    // neither of them writes therefore differs by one and fails the comparison.
    Scribble(s, 1);
    ComposeFrame(s, scene->rect, *scene->graph, scene->colors, scene->colors1, scene->fixed,
                 scene->half_w, scene->half_h);
    // Copied out now, because the second picture is drawn on the same surface.
    const std::vector<Uint8> frame = ReadPixels(s);

    // The limit fills with one memset: black must be one byte repeated.
    const Uint32 black = SDL_MapRGB(s->format, 0, 0, 0);
    // Compares each higher byte of the pixel with the lowest one. At 8 bits there is a single byte
    // and the loop does not run.
    for (int i = 1; i < s->format->BytesPerPixel; ++i) {
        if (((black >> (8 * i)) & 0xFF) != (black & 0xFF)) {
            *error = "black is not one byte repeated at " + std::to_string(bits) + " bits";
            return false;
        }
    }
    Scribble(s, 2);
    SDL_LockSurface(s);
    std::memset(s->pixels, static_cast<int>(black & 0xFF),
                static_cast<std::size_t>(s->pitch) * static_cast<std::size_t>(s->h));
    // The stores must follow the fill and keep their order: where lines cross, the last store
    // decides the pixel.
    ApplyStores(s, scene->stores);
    SDL_UnlockSurface(s);
    return SamePixels(frame, ReadPixels(s), "the black memset plus the stores", bits, error);
}

void FreeFrameScene(FrameScene *scene)
{
    if (scene->surface != nullptr)
        SDL_FreeSurface(scene->surface);
    HistoryFree(scene->graph);
    // Cleared so that a later call does not free the same surface again. The lines, stores and
    // colour tables keep their contents.
    scene->surface = nullptr;
    scene->graph = nullptr;
}

// Stops at the first difference, with the reason in *error. *lines_checked is written only on
// success and leaves out the one-pixel lines.
bool CheckDrawLine(std::string *error, long *lines_checked)
{
    // The lines of the rules' examples, then pseudo-random ones that cross every edge.
    static const Line kFixed[] = {
        {0, 0, 0, 0, 1},
        {5, 5, 1, 0, 2},
        {5, 5, 0, -1, 3},
        {5, 5, 1, 1, 4},
        {5, 5, -1, 1, 5},
        {95, 98, 5, 2, 6},
        {100, 100, -5, -2, 7},
        {0, 0, 3, 7, 8},
        {2, 0, -4, -1, 9},
        {230, 10, 20, 0, 10},
        {0, 0, 2000, 1, 11},
        {-3, -3, 300, 250, 12},
        {239, 239, -240, -240, 13},
        {0, 120, 240, 0, 14},
        {120, 0, 0, 240, 15},
        {20, 220, 201, -100, 16},
        {20, 220, 100, -201, 17},
        {-1, 5, 0, 3, 18},
    };
    static const int kSizes[][2] = {{240, 240}, {37, 23}, {1, 1}};
    // The seed is not reset between surfaces, so each depth and size gets other lines, yet the
    // same ones on every run.
    Uint32 seed = 777u;
    long checked = 0;
    for (int bits : kDepths) {
        for (const auto &size : kSizes) {
            SDL_Surface *a = MakeSurface(bits, size[0], size[1]);
            SDL_Surface *b = MakeSurface(bits, size[0], size[1]);
            if (a == nullptr || b == nullptr) {
                *error = "cannot make the check surfaces";
                return false;
            }
            // Includes the row padding, which Scribble fills alike on both surfaces, so a write
            // that strays into it is noticed as well.
            const std::size_t bytes =
                static_cast<std::size_t>(a->pitch) * static_cast<std::size_t>(a->h);
            // Both pictures start alike and take the lines one by one, DrawLine on a and the
            // stores worked out here on b; they must stay alike after every line.
            Scribble(a, static_cast<Uint8>(bits));
            Scribble(b, static_cast<Uint8>(bits));
            std::vector<Line> lines(std::begin(kFixed), std::end(kFixed));
            // Each line costs a comparison of the whole surface, so the large one gets fewer: 240
            // * 240 = 57600 gives 150 lines, 37 * 23 = 851 gives 600.
            const int random_lines = size[0] * size[1] > 10000 ? 150 : 600;
            for (int n = 0; n < random_lines; ++n) {
                const Sint32 span = size[0] + 100;
                Line line;
                // The remainder is made signed before 50 is taken off, or small values would wrap.
                // With a width of 240 the span is 340: x runs from -50 to 289, and w below from
                // -680 to 679.
                line.x = static_cast<Sint32>(NextRandom(&seed) % static_cast<Uint32>(span)) - 50;
                line.y = static_cast<Sint32>(NextRandom(&seed) % static_cast<Uint32>(span)) - 50;
                line.w = static_cast<Sint32>(NextRandom(&seed) % static_cast<Uint32>(4 * span)) -
                         2 * span;
                line.h = static_cast<Sint32>(NextRandom(&seed) % static_cast<Uint32>(4 * span)) -
                         2 * span;
                if (n % 5 == 0)
                    line.h = line.h % 3;  // nearly horizontal
                else if (n % 5 == 1)
                    line.w = line.w % 3;  // nearly vertical
                // NextRandom leaves the top byte zero; the product fills it too, so all four bytes
                // of a 32-bit store are put to the test.
                line.color = NextRandom(&seed) * 2654435761u;
                lines.push_back(line);
            }
            std::vector<Store> stores;
            for (const Line &line : lines) {
                SDL_LockSurface(a);
                DrawLine(a, line.x, line.y, line.w, line.h, line.color);
                SDL_UnlockSurface(a);
                stores.clear();
                AppendLineStores(b, line, &stores);
                ApplyStores(b, stores);
                // Comparing after every line lets the message name the very line that went wrong.
                if (std::memcmp(a->pixels, b->pixels, bytes) != 0) {
                    *error = "DrawLine(" + std::to_string(line.x) + ", " + std::to_string(line.y) +
                             ", " + std::to_string(line.w) + ", " + std::to_string(line.h) +
                             ") differs from its stores at " + std::to_string(bits) + " bits on " +
                             std::to_string(size[0]) + "x" + std::to_string(size[1]);
                    SDL_FreeSurface(a);
                    SDL_FreeSurface(b);
                    return false;
                }
                // With 18 fixed lines this comes to 168 + 618 + 618 = 1404 for a depth, 5616 in
                // all.
                ++checked;
            }
            // Lines of one pixel, at and around every edge.
            for (Sint32 y = -2; y <= size[1] + 1; ++y) {
                // The first and last rows take every x from -2 to two past the last column; the
                // other rows take every seventh: -2, 5, 12 and so on.
                for (Sint32 x = -2; x <= size[0] + 1; x += (y == 0 || y == size[1] - 1) ? 1 : 7) {
                    const Uint32 color = NextRandom(&seed);
                    DrawLine(a, x, y, 1, 0, color);
                    stores.clear();
                    AppendLineStores(b, Line{x, y, 1, 0, color}, &stores);
                    ApplyStores(b, stores);
                }
            }
            // Compared once after the whole grid, so the message can name the depth and size but
            // not the pixel.
            if (std::memcmp(a->pixels, b->pixels, bytes) != 0) {
                *error = "one-pixel lines differ from their stores at " + std::to_string(bits) +
                         " bits on " + std::to_string(size[0]) + "x" + std::to_string(size[1]);
                SDL_FreeSurface(a);
                SDL_FreeSurface(b);
                return false;
            }
            SDL_FreeSurface(a);
            SDL_FreeSurface(b);
        }
    }
    *lines_checked = checked;
    return true;
}
