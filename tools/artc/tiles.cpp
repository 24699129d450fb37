// The tile picture: solid ground, ramps, platforms, deadly tiles, decoration and conveyors with their
// moving phases, drawn from the families and colours of tiles.txt.
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tools/artc/art.h"
#include "tools/artc/source.h"

namespace artc {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Family {
    std::string name, style;
    Rgb base, top, extra;
};

Family ToFamily(const Params& p) {
    Family f;
    f.name = p.words.empty() ? "" : p.words[0];
    f.style = p.Text("style", p.head);
    f.base = p.Colour("base", Rgb{128, 128, 128});
    f.top = p.Colour("top", Shade(f.base, 1.4));
    f.extra = p.Colour("mortar", Shade(f.base, 0.6));
    return f;
}

// ---------------------------------------------------------------- solid ground

Rgb SolidTexture(const Family& f, int x, int y, int seed) {
    const double h = Hash(x, y, seed);
    const Rgb b = f.base;
    if (f.style == "earth") {
        if (h < 0.10) return Shade(b, 0.72);
        if (h > 0.94) return Shade(b, 1.25);
        return ((x * 7 + y * 3) % 11 == 0) ? Shade(b, 0.88) : b;
    }
    if (f.style == "brick") {
        const int row = y / 4;
        const int off = (row % 2) * 4;
        if (y % 4 == 3 || (x + off) % 8 == 7) return f.extra;
        if (y % 4 == 0) return Shade(b, 1.18);
        return h < 0.08 ? Shade(b, 0.85) : b;
    }
    if (f.style == "stone") {
        const int bx = x % 8, by = y % 8;
        if (bx == 0 || by == 0) return Shade(b, 1.2);
        if (bx == 7 || by == 7) return Shade(b, 0.62);
        return h < 0.15 ? Shade(b, 0.9) : (h > 0.92 ? Shade(b, 1.08) : b);
    }
    if (f.style == "metal") {
        if ((x == 3 || x == 12) && (y == 3 || y == 12)) return Shade(b, 1.6);
        if ((x == 4 || x == 13) && (y == 4 || y == 13)) return Shade(b, 0.55);
        if ((x + y) % 16 == 5 || (x + y) % 16 == 6) return Shade(b, 1.15);
        return b;
    }
    if (f.style == "wood") {
        if (y % 5 == 4) return Shade(b, 0.6);
        const int seam = (y / 5) % 2 ? 11 : 4;
        if (x == seam) return Shade(b, 0.7);
        return Hash(x / 3, y, seed) < 0.3 ? Shade(b, 0.88) : b;
    }
    if (f.style == "ice") {
        if ((x + 2 * y) % 13 == 0 || (x + 2 * y) % 13 == 1) return Shade(b, 1.35);
        return h < 0.1 ? Shade(b, 0.92) : b;
    }
    if (f.style == "sand") {
        if (h < 0.12) return Shade(b, 0.86);
        if (h > 0.95) return Shade(b, 1.2);
        return (y + static_cast<int>(2 * std::sin(x * 0.8))) % 6 == 0 ? Shade(b, 0.94) : b;
    }
    if (f.style == "crystal") {
        const int d = std::abs(x - 7) + std::abs(y - 7);
        if (d == 7) return Shade(b, 1.45);
        if (d < 7) return (x < 7) == (y < 7) ? Shade(b, 1.15) : b;
        return Shade(b, 0.75);
    }
    if (f.style == "tech") {
        if (y == 4 || x == 11 || (y == 11 && x < 11)) return Shade(b, 1.5);
        if ((x == 11 && y == 4) || (x == 3 && y == 11)) return f.top;
        if (x >= 3 && x <= 7 && y >= 6 && y <= 8) return Shade(b, 0.5);
        return Shade(b, 0.8);
    }
    if (f.style == "crate") {
        const int e = std::min(std::min(x, y), std::min(15 - x, 15 - y));
        if (e == 0) return Shade(b, 0.55);
        if (e == 1) return Shade(b, x == 1 || y == 1 ? 1.25 : 0.75);
        if (std::abs(x - y) <= 1 || std::abs(x + y - 15) <= 0) return Shade(b, std::abs(x - y) == 0 ? 1.15 : 0.8);
        return (x % 4 == 1) ? Shade(b, 0.85) : b;
    }
    if (f.style == "rock") {
        const double n = Hash(x / 3, y / 3, seed) * 0.6 + Hash(x, y, seed) * 0.4;
        if ((x * 5 + y * 9) % 23 == 0 || (x == 11 && y > 3 && y < 9) || (y == 9 && x > 4 && x < 11)) return Shade(b, 0.6);
        return Shade(b, 0.8 + n * 0.35);
    }
    if (f.style == "castle") {
        const int row = y / 8, by = y % 8;
        const int bx = (x + (row % 2) * 8) % 16;
        if (by == 7 || bx == 15) return f.extra;
        if (by == 0 || bx == 0) return Shade(b, 1.2);
        if (by == 6 || bx == 14) return Shade(b, 0.8);
        return h < 0.12 ? Shade(b, 0.9) : b;
    }
    if (f.style == "gold") {
        const int e = std::min(std::min(x, y), std::min(15 - x, 15 - y));
        if (e == 0) return Shade(b, x == 0 || y == 0 ? 1.35 : 0.6);
        if (e == 1) return Shade(b, x <= 1 || y <= 1 ? 1.2 : 0.78);
        if ((x - y == 2 || x - y == 3) && x < 9) return Shade(b, 1.45);
        return b;
    }
    return b;
}

// Edge bits: 1 top, 2 right, 4 bottom, 8 left.
Canvas SolidTile(const Family& f, int edges, int seed) {
    Canvas c(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) c.Set(x, y, SolidTexture(f, x, y, seed));
    const Rgb dark = Shade(f.base, 0.5);
    if (edges & 2) for (int y = 0; y < 16; ++y) { c.Set(15, y, dark); c.Set(14, y, Shade(c.Get(14, y), 0.8)); }
    if (edges & 4) for (int x = 0; x < 16; ++x) { c.Set(x, 15, dark); c.Set(x, 14, Shade(c.Get(x, 14), 0.78)); }
    if (edges & 8) for (int y = 0; y < 16; ++y) { c.Set(0, y, dark); c.Set(1, y, Shade(c.Get(1, y), 1.1)); }
    if (edges & 1) {
        if (f.style == "earth") {
            for (int x = 0; x < 16; ++x) {
                const int depth = 3 + static_cast<int>(Hash(x, 0, seed) * 2.2);
                for (int y = 0; y < depth; ++y) c.Set(x, y, y == 0 ? Shade(f.top, 1.25) : (y == depth - 1 ? Shade(f.top, 0.7) : f.top));
            }
        } else if (f.style == "sand" || f.style == "ice") {
            for (int x = 0; x < 16; ++x) { c.Set(x, 0, Shade(f.top, 1.1)); c.Set(x, 1, f.top); c.Set(x, 2, Mix(f.top, f.base, 0.5)); }
        } else {
            for (int x = 0; x < 16; ++x) { c.Set(x, 0, f.top); c.Set(x, 1, Mix(f.top, c.Get(x, 1), 0.5)); }
        }
    }
    return c;
}

// ---------------------------------------------------------------- ramps

Canvas RampTile(const Family& f, bool risesRight, bool surface, int seed) {
    Canvas c = SolidTile(f, 0, seed);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int xr = risesRight ? x : 15 - x;  // distance along the rise
            const int d = xr + y - 15;                // 0 on the slope line, more below it
            if (d < 0) c.Erase(x, y);
            else if (surface && f.style == "earth" && d < 4) c.Set(x, y, d == 0 ? Shade(f.top, 1.25) : (d == 3 ? Shade(f.top, 0.7) : f.top));
            else if (surface && d < 2) c.Set(x, y, d == 0 ? f.top : Mix(f.top, f.base, 0.5));
            else if (!surface && d == 0) c.Set(x, y, Shade(f.base, 0.8));
        }
    return c;
}

// ---------------------------------------------------------------- platforms

Canvas PlatformTile(const Family& f, int v, int seed) {
    Canvas c(16, 16);
    const Rgb b = f.base, light = Shade(b, 1.3), dark = Shade(b, 0.6);
    const bool leftEnd = v == 1 || v == 3 || v == 5, rightEnd = v == 2 || v == 3 || v == 6;
    int thick = v == 7 ? 3 : 6;
    const std::string& s = f.style;
    if (v == 4) c.Rect(6, 4, 4, 12, Shade(b, 0.55)), c.Rect(6, 4, 1, 12, Shade(b, 0.75));
    if (v == 5) c.Line(4, 5, 12, 14, Shade(b, 0.55)), c.Line(5, 5, 13, 14, Shade(b, 0.5)), c.Rect(12, 13, 4, 3, Shade(b, 0.5));
    if (v == 6) c.Line(11, 5, 3, 14, Shade(b, 0.55)), c.Line(10, 5, 2, 14, Shade(b, 0.5)), c.Rect(0, 13, 4, 3, Shade(b, 0.5));
    if (s == "cloud") {
        for (int i = 0; i < 4; ++i) c.Circle(2 + i * 4, 4 + Hash(i, v, seed) * 2, 3.5, b);
        c.Rect(0, 3, 16, thick, b);
        for (int x = 0; x < 16; ++x) c.Set(x, 3 + thick, Shade(b, 0.8));
        for (int x = 1; x < 15; x += 3) c.Set(x, 1, Shade(b, 1.1));
    } else if (s == "mushroom") {
        c.Rect(0, 0, 16, thick + 1, b);
        for (int x = 0; x < 16; ++x) { c.Set(x, 0, light); c.Set(x, thick, dark); }
        c.Circle(4, 3, 1.6, Rgb{255, 250, 240});
        c.Circle(11, 2.5, 1.3, Rgb{255, 250, 240});
    } else if (s == "grassy") {
        c.Rect(0, 0, 16, 3, b);
        for (int x = 0; x < 16; ++x) c.Set(x, 0, Shade(b, 1.3));
        for (int x = 0; x < 16; ++x) {
            const int depth = 3 + static_cast<int>(Hash(x / 2, v, seed) * 4);
            for (int y = 3; y < 3 + depth && y <= thick + 2; ++y) c.Set(x, y, Rgb{150, 96, 52});
        }
    } else if (s == "girder") {
        c.Rect(0, 0, 16, thick, b);
        for (int x = 0; x < 16; ++x) { c.Set(x, 0, light); c.Set(x, thick - 1, dark); }
        if (thick > 3)
            for (int x = 0; x < 16; ++x) {
                const int t = x % 8;
                for (int y = 2; y < thick - 1; ++y)
                    if (std::abs(t - 4) < y - 1) c.Set(x, y, Shade(b, 0.35));
            }
    } else if (s == "log") {
        c.Rect(0, 0, 16, thick, b);
        for (int x = 0; x < 16; ++x) { c.Set(x, 0, light); c.Set(x, thick - 1, dark); if (Hash(x, 2, seed) < 0.3) c.Set(x, 2, dark); }
    } else if (s == "bridge") {
        for (int x = 0; x < 16; ++x) c.Set(x, 0, Rgb{210, 190, 150});
        for (int p = 0; p < 4; ++p) c.Rect(p * 4, 1, 3, thick - 2, p % 2 ? b : Shade(b, 0.9)), c.Rect(p * 4, thick - 2, 3, 1, dark);
    } else {  // plank and ledge
        c.Rect(0, 0, 16, thick, b);
        for (int x = 0; x < 16; ++x) { c.Set(x, 0, light); c.Set(x, thick - 1, dark); }
        if (s == "plank") { c.Set(7, 1, dark); c.Set(7, 2, dark); c.Set(2, 2, dark); c.Set(13, 2, dark); }
        if (s == "ledge") for (int x = 0; x < 16; ++x) if (Hash(x, 3, seed) < 0.2) c.Set(x, 2, Shade(b, 0.85));
    }
    // Ends: round off the corners and close the side with a dark line.
    auto trim = [&](int x0, int dir) {
        for (int y = 0; y < 16; ++y) {
            if (!c.Solid(x0, y)) continue;
            if (y == 0 || y >= thick - 1) c.Erase(x0, y);
            else c.Set(x0, y, dark);
            if (y == 0 && c.Solid(x0 + dir, y)) c.Set(x0 + dir, y, dark);
        }
    };
    if (leftEnd && s != "cloud") trim(0, 1);
    if (rightEnd && s != "cloud") trim(15, -1);
    if (s == "cloud") {
        if (leftEnd) for (int y = 0; y < 16; ++y) c.Erase(0, y);
        if (rightEnd) for (int y = 0; y < 16; ++y) c.Erase(15, y);
    }
    return c;
}

// ---------------------------------------------------------------- deadly tiles

Canvas Spikes(Rgb b, int dir) {  // dir 0 up, 1 down, 2 left, 3 right
    Canvas up(16, 16);
    up.Rect(0, 13, 16, 3, Shade(b, 0.55));
    for (int x = 0; x < 16; ++x) up.Set(x, 13, Shade(b, 0.8));
    for (int s = 0; s < 4; ++s) {
        const double cx = s * 4 + 2;
        up.Poly({{cx - 2, 13}, {cx, 2}, {cx + 2, 13}}, b);
        up.Line(cx - 0.5, 4, cx - 1.5, 12, Shade(b, 1.35));
        up.Line(cx + 1, 6, cx + 1.5, 12, Shade(b, 0.7));
        up.Set(static_cast<int>(cx), 2, Rgb{255, 255, 255});
    }
    if (dir == 0) return up;
    Canvas out(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            int sx = x, sy = y;
            if (dir == 1) sy = 15 - y;
            else if (dir == 2) { sx = y; sy = x; }        // tips to the left
            else if (dir == 3) { sx = y; sy = 15 - x; }   // tips to the right
            if (up.Solid(sx, sy)) out.Set(x, y, up.Get(sx, sy));
        }
    return out;
}

Canvas Liquid(Rgb body, Rgb top, bool surface, bool bubbles, int seed) {
    Canvas c(16, 16);
    for (int x = 0; x < 16; ++x) {
        const int y0 = surface ? 4 + static_cast<int>(std::lround(1.2 * std::sin(x * kPi / 8))) : 0;
        for (int y = y0; y < 16; ++y) {
            Rgb col = Mix(top, body, std::min(1.0, (y - y0) / 6.0));
            if (Hash(x, y, seed) > 0.9) col = Shade(col, 1.2);
            if (Hash(x / 2, y / 2, seed + 7) < 0.08) col = Shade(col, 0.8);
            c.Set(x, y, col);
        }
        if (surface) c.Set(x, y0, Shade(top, 1.3));
    }
    if (bubbles) {
        c.Circle(4.5, 9.5, 2, Shade(top, 1.2));
        c.Circle(4.5, 9.5, 1, Mix(top, body, 0.5));
        c.Circle(11.5, 12.5, 1.5, Shade(top, 1.2));
        if (surface) c.Circle(10, 3, 1.5, Shade(top, 1.1));
    }
    return c;
}

Canvas Fire(Rgb b, Rgb top, int seed) {
    Canvas c(16, 16);
    for (int i = 0; i < 4; ++i) {
        const double cx = 2 + i * 4 + Hash(i, 1, seed) * 1.5;
        const double h = 8 + Hash(i, 2, seed) * 6;
        c.Poly({{cx - 3, 16}, {cx - 2.5, 16 - h * 0.5}, {cx + Hash(i, 3, seed) * 2 - 1, 16 - h}, {cx + 2.5, 16 - h * 0.45}, {cx + 3, 16}}, b);
    }
    Canvas core(16, 16);
    for (int i = 0; i < 4; ++i) {
        const double cx = 2 + i * 4 + Hash(i, 1, seed) * 1.5;
        core.Ellipse(cx, 13, 1.6, 3 + Hash(i, 2, seed) * 2, top);
    }
    c.Blit(core, 0, 0);
    for (int x = 0; x < 16; ++x) c.Set(x, 15, Shade(b, 0.7));
    return c;
}

Canvas Zap(Rgb b, Rgb top, int v) {
    Canvas c(16, 16);
    c.Rect(0, 6, 2, 4, Rgb{120, 120, 130});
    c.Rect(14, 6, 2, 4, Rgb{120, 120, 130});
    double y = 8;
    for (int x = 1; x < 15; ++x) {
        const double ny = 8 + (Hash(x, v, 99) - 0.5) * 10;
        c.Line(x, y, x + 1, ny, b);
        c.Line(x, y - 1, x + 1, ny - 1, Shade(b, 0.7));
        y = ny;
    }
    y = 8;
    for (int x = 1; x < 15; x += 2) {
        const double ny = 8 + (Hash(x, v + 5, 17) - 0.5) * 8;
        c.Line(x, y, x + 2, ny, top);
        y = ny;
    }
    return c;
}

Canvas Saw(Rgb b, int v) {
    Canvas c(16, 16);
    const double rot = v * kPi / 16;
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 16; ++i) {
        const double a = rot + i * kPi / 8, r = i % 2 ? 5.2 : 7.6;
        pts.push_back({7.5 + r * std::cos(a), 7.5 + r * std::sin(a)});
    }
    c.Poly(pts, b);
    c.Circle(7.5, 7.5, 4.5, Shade(b, 0.8));
    c.Circle(6.8, 6.8, 2.5, Shade(b, 1.25));
    c.Circle(7.5, 7.5, 1.5, Rgb{90, 60, 50});
    return c;
}

Canvas Thorns(Rgb b, Rgb berry, int v) {
    Canvas c(16, 16);
    for (int k = 0; k < 3; ++k) {
        double px = 0, py = 10 + k * 2 - v % 2;
        for (int x = 0; x <= 16; x += 2) {
            const double ny = 9 + k * 2 + 3 * std::sin((x + k * 5 + v * 3) * 0.6);
            c.Line(px, py, x, ny, k == 1 ? Shade(b, 1.2) : b);
            if ((x + k) % 4 == 0) c.Set(x, static_cast<int>(ny) - 1, Rgb{230, 230, 200});
            px = x;
            py = ny;
        }
    }
    c.Circle(4, 8, 1.3, berry);
    c.Circle(12, 11, 1.3, berry);
    if (v >= 2) c.Circle(8, 6, 1.3, berry);
    return c;
}

Canvas Laser(Rgb b, Rgb core, int v) {
    Canvas c(16, 16);
    if (v == 1) {
        c.Rect(6, 0, 4, 16, b);
        c.Rect(7, 0, 2, 16, core);
        return c;
    }
    c.Rect(0, 6, 16, 4, b);
    c.Rect(0, 7, 16, 2, core);
    if (v == 2) { c.Rect(0, 3, 5, 10, Rgb{110, 110, 125}); c.Rect(0, 4, 4, 8, Rgb{160, 160, 175}); c.Rect(4, 6, 2, 4, core); }
    if (v == 3) { c.Rect(11, 3, 5, 10, Rgb{110, 110, 125}); c.Rect(12, 4, 4, 8, Rgb{160, 160, 175}); c.Rect(10, 6, 2, 4, core); }
    return c;
}

Canvas Skull(Rgb b, int v) {
    Canvas c(16, 16);
    if (v == 1 || v == 3) {
        c.Line(1, 14, 14, 3, Shade(b, 0.85));
        c.Line(1, 3, 14, 14, Shade(b, 0.85));
        c.Line(2, 14, 15, 3, Shade(b, 0.7));
    }
    const double cy = v >= 2 ? 9 : 7;
    c.Circle(7.5, cy, 5.5, b);
    c.Rect(5, static_cast<int>(cy) + 3, 6, 4, b);
    const Rgb hole{60, 30, 40};
    c.Circle(5.5, cy, 1.6, hole);
    c.Circle(9.5, cy, 1.6, hole);
    c.Set(7, static_cast<int>(cy) + 2, hole);
    c.Set(8, static_cast<int>(cy) + 2, hole);
    for (int x = 5; x < 11; x += 2) c.Set(x, static_cast<int>(cy) + 5, hole);
    if (v >= 2) c.Rect(4, 0, 8, 2, Rgb{230, 60, 60});  // a warning band
    c.Outline(kInk);
    return c;
}

// ---------------------------------------------------------------- decoration

const Family& Named(const std::vector<Family>& list, const std::string& name, int line);

Canvas Decor(const Params& p, const std::vector<Family>& solids, int index) {
    Canvas c(16, 16);
    const std::string& k = p.head == "decor" && !p.words.empty() ? p.words[0] : "";
    const Rgb b = p.Colour("base", Rgb{160, 160, 160});
    const Rgb light = Shade(b, 1.35), dark = Shade(b, 0.6);
    if (k == "backwall") {
        // The wall behind the rooms: a dim version of a ground family (family=, or one by index).
        Family f = solids[index % solids.size()];
        if (!p.Text("family").empty()) f = Named(solids, p.Text("family"), p.line);
        f.base = b;
        f.extra = Shade(b, 0.7);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) c.Set(x, y, SolidTexture(f, x, y, 500 + index));
    } else if (k == "sky") {
        // The sky over open country: dark and plain, a faint star here and there.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const double h = Hash(x, y, 700 + index);
                c.Set(x, y, h > 0.994 ? Shade(b, 4.0) : (h > 0.984 ? Shade(b, 1.4) : b));
            }
    } else if (k == "tuft") {
        for (int i = 0; i < 6; ++i) c.Line(3 + i * 2, 15, 2 + i * 2 + (i % 3), 9 + (i % 2) * 2, i % 2 ? b : light);
    } else if (k == "flower") {
        c.Line(8, 15, 8, 8, Rgb{60, 160, 60});
        c.Set(7, 12, Rgb{60, 160, 60}); c.Set(6, 11, Rgb{60, 160, 60});
        for (int i = 0; i < 5; ++i) c.Circle(8 + 2.2 * std::cos(i * 1.2566), 6 + 2.2 * std::sin(i * 1.2566), 1.5, b);
        c.Circle(8, 6, 1.2, Rgb{255, 240, 120});
        c.Outline(kInk);
    } else if (k == "bush") {
        c.Circle(5, 10, 4.5, b); c.Circle(10.5, 9.5, 5, b); c.Circle(8, 6.5, 4, light);
        c.Rect(1, 13, 14, 3, dark);
        c.Set(5, 8, Rgb{220, 60, 60}); c.Set(11, 11, Rgb{220, 60, 60});
        c.Outline(kInk);
    } else if (k == "toadstool") {
        c.Rect(6, 9, 4, 7, Rgb{240, 230, 210});
        c.Ellipse(8, 8, 6, 4, b);
        c.Rect(2, 8, 12, 2, b);
        c.Set(5, 6, Rgb{255, 255, 255}); c.Set(10, 5, Rgb{255, 255, 255}); c.Set(8, 7, Rgb{255, 255, 255});
        c.Outline(kInk);
    } else if (k == "rock") {
        c.Ellipse(8, 12, 6, 4, b); c.Ellipse(6.5, 11, 3, 2, light);
        c.Outline(kInk);
    } else if (k == "sign") {
        c.Rect(7, 8, 2, 8, dark);
        c.Poly({{2, 3}, {12, 3}, {15, 6}, {12, 9}, {2, 9}}, b);
        c.Line(4, 6, 10, 6, dark);
        c.Outline(kInk);
    } else if (k == "window") {
        c.Rect(2, 2, 12, 12, Rgb{90, 70, 50});
        c.Rect(3, 3, 10, 10, b);
        c.Rect(3, 8, 10, 1, Rgb{90, 70, 50});
        c.Rect(8, 3, 1, 10, Rgb{90, 70, 50});
        c.Set(4, 4, Shade(b, 1.5));
    } else if (k == "torch") {
        c.Rect(7, 8, 2, 8, Rgb{120, 80, 40});
        c.Ellipse(8, 5, 3, 4.5, b);
        c.Ellipse(8, 6, 1.5, 2.5, Rgb{255, 240, 120});
        c.Outline(kInk);
    } else if (k == "lamp") {
        c.Line(8, 0, 8, 5, Rgb{80, 80, 90});
        c.Poly({{4, 6}, {12, 6}, {10, 11}, {6, 11}}, Rgb{70, 70, 80});
        c.Circle(8, 10, 2.5, b);
    } else if (k == "chain") {
        for (int y = 0; y < 16; y += 4) { c.Frame(6, y, 4, 3, b); c.Set(7, y + 3, dark); c.Set(8, y + 3, dark); }
    } else if (k == "ladder") {
        c.Rect(2, 0, 2, 16, b); c.Rect(12, 0, 2, 16, b);
        for (int y = 2; y < 16; y += 5) c.Rect(4, y, 8, 2, light);
    } else if (k == "fence") {
        for (int x = 1; x < 16; x += 5) { c.Rect(x, 5, 3, 11, b); c.Set(x + 1, 4, b); }
        c.Rect(0, 8, 16, 2, dark); c.Rect(0, 12, 16, 2, dark);
    } else if (k == "pipe_v") {
        c.Rect(4, 0, 8, 16, b); c.Rect(5, 0, 2, 16, light); c.Rect(10, 0, 2, 16, dark);
        c.Rect(3, 6, 10, 3, dark);
    } else if (k == "pipe_h") {
        c.Rect(0, 4, 16, 8, b); c.Rect(0, 5, 16, 2, light); c.Rect(0, 10, 16, 2, dark);
        c.Rect(6, 3, 3, 10, dark);
    } else if (k == "cloud_l" || k == "cloud_m" || k == "cloud_r") {
        const int off = k == "cloud_l" ? 0 : (k == "cloud_m" ? -16 : -32);
        Canvas wide(48, 16);
        wide.Circle(10, 10, 6, b); wide.Circle(20, 7, 7, b); wide.Circle(30, 8, 6.5, b); wide.Circle(39, 10, 5.5, b);
        wide.Rect(8, 10, 32, 6, b);
        for (int x = 6; x < 44; ++x) wide.Set(x, 15, Shade(b, 0.82));
        c.Blit(wide, off, 0);
    } else if (k == "star") {
        std::vector<std::pair<double, double>> pts;
        for (int i = 0; i < 10; ++i) {
            const double a = -kPi / 2 + i * kPi / 5, r = i % 2 ? 2.5 : 6;
            pts.push_back({8 + r * std::cos(a), 8 + r * std::sin(a)});
        }
        c.Poly(pts, b);
        c.Set(7, 6, Rgb{255, 255, 255});
    } else if (k == "moon") {
        c.Circle(8, 8, 6, b);
        Canvas bite(16, 16);
        bite.Circle(11, 6, 5, b);
        for (int y = 0; y < 16; ++y) for (int x = 0; x < 16; ++x) if (bite.Solid(x, y)) c.Erase(x, y);
    } else if (k == "sun") {
        for (int i = 0; i < 8; ++i) c.Line(8, 8, 8 + 7.5 * std::cos(i * kPi / 4), 8 + 7.5 * std::sin(i * kPi / 4), b);
        c.Circle(8, 8, 4.5, Shade(b, 1.2));
    } else if (k == "vine") {
        for (int y = 0; y < 16; ++y) {
            const int x = 8 + static_cast<int>(std::lround(2 * std::sin(y * 0.7)));
            c.Set(x, y, b); c.Set(x + 1, y, dark);
            if (y % 5 == 2) { c.Set(x - 1, y, light); c.Set(x - 2, y, light); c.Set(x - 2, y - 1, light); }
        }
    } else if (k == "cobweb") {
        for (int i = 0; i < 4; ++i) c.Line(0, 0, 15 * std::cos(i * kPi / 6), 15 * std::sin(i * kPi / 6), b);
        for (int r = 4; r < 16; r += 4)
            for (int i = 0; i < 24; ++i) c.Set(static_cast<int>(r * std::cos(i * kPi / 48)), static_cast<int>(r * std::sin(i * kPi / 48)), b);
    } else if (k == "column_t" || k == "column_m" || k == "column_b") {
        c.Rect(3, 0, 10, 16, b);
        for (int x = 5; x < 12; x += 3) c.Rect(x, 0, 1, 16, dark);
        c.Rect(3, 0, 1, 16, light);
        if (k == "column_t") { c.Rect(1, 0, 14, 4, light); c.Rect(1, 3, 14, 1, dark); }
        if (k == "column_b") { c.Rect(1, 12, 14, 4, light); c.Rect(1, 12, 14, 1, dark); }
    } else if (k == "bones") {
        c.Line(2, 13, 13, 10, b); c.Line(2, 14, 13, 11, b);
        c.Circle(2, 12, 1.5, b); c.Circle(13.5, 9.5, 1.5, b); c.Circle(2, 15, 1.2, b); c.Circle(14, 12, 1.2, b);
        c.Outline(kInk);
    } else if (k == "skulldec") {
        c = Skull(b, 0);
    } else if (k == "painting") {
        c.Rect(1, 2, 14, 11, b); c.Rect(3, 4, 10, 7, Rgb{120, 190, 240});
        c.Rect(3, 8, 10, 3, Rgb{80, 170, 80}); c.Circle(10, 6, 1.5, Rgb{255, 230, 90});
    } else if (k == "clock") {
        c.Circle(8, 8, 6.5, b); c.Circle(8, 8, 5, Rgb{250, 245, 230});
        c.Line(8, 8, 8, 4, Rgb{40, 40, 40}); c.Line(8, 8, 11, 8, Rgb{40, 40, 40});
        c.Outline(kInk);
    } else if (k == "water_t" || k == "water_m") {
        c = Liquid(b, Shade(b, 1.4), k == "water_t", false, 300 + index);
    } else if (k == "waterfall") {
        for (int y = 0; y < 16; ++y)
            for (int x = 2; x < 14; ++x) c.Set(x, y, (x * 3 + y * 5) % 7 == 0 ? Shade(b, 1.4) : ((x + y) % 5 == 0 ? Shade(b, 0.85) : b));
    } else if (k == "bubbles") {
        c.Circle(4, 11, 2.5, b); c.Circle(10, 5, 2, b); c.Circle(12, 12, 1.5, b);
        c.Circle(4, 11, 1.5, kClear); c.Circle(10, 5, 1, kClear);
        for (int y = 0; y < 16; ++y) for (int x = 0; x < 16; ++x) if (c.Get(x, y) == Rgb{1, 1, 1}) c.Erase(x, y);
    } else if (k == "stalactite") {
        c.Poly({{1, 0}, {15, 0}, {11, 5}, {9, 14}, {7, 5}, {4, 8}}, b);
        c.Line(8, 2, 9, 11, light);
        c.Outline(kInk);
    } else if (k == "crystals") {
        c.Poly({{3, 15}, {4, 6}, {6, 4}, {7, 15}}, b);
        c.Poly({{7, 15}, {8, 3}, {10, 1}, {11, 15}}, light);
        c.Poly({{11, 15}, {12, 8}, {14, 7}, {14, 15}}, b);
        c.Outline(kInk);
    } else if (k == "banner") {
        c.Rect(1, 0, 14, 2, Rgb{200, 170, 80});
        c.Poly({{3, 2}, {13, 2}, {13, 15}, {8, 11}, {3, 15}}, b);
        c.Rect(5, 5, 6, 2, Rgb{255, 230, 120});
    } else if (k == "pillar") {
        c.Rect(3, 0, 10, 16, b);
        for (int x = 5; x < 12; x += 3) c.Rect(x, 0, 1, 16, dark);
        c.Rect(3, 0, 1, 16, light);
    } else if (k == "tree_trunk") {
        c.Rect(4, 0, 8, 16, b); c.Rect(4, 0, 2, 16, light); c.Rect(10, 0, 2, 16, dark);
        c.Line(7, 3, 7, 7, dark); c.Line(8, 10, 8, 13, dark);
        c.Rect(2, 14, 12, 2, dark);
    } else if (k == "tree_top") {
        c.Circle(8, 8, 7.5, b); c.Circle(5, 6, 4, light); c.Circle(11, 10, 3.5, dark);
        c.Set(4, 9, Rgb{230, 60, 60}); c.Set(11, 5, Rgb{230, 60, 60});
        c.Outline(kInk);
    } else if (k == "crates_bg") {
        for (int i = 0; i < 2; ++i) {
            const int y0 = i * 8;
            c.Rect(0, y0, 16, 8, b);
            c.Frame(0, y0, 8, 8, dark); c.Frame(8, y0, 8, 8, dark);
            c.Line(1, y0 + 6, 6, y0 + 1, dark); c.Line(9, y0 + 1, 14, y0 + 6, dark);
        }
    } else if (k == "shelf") {
        c.Rect(0, 7, 16, 2, b); c.Rect(0, 15, 16, 1, b); c.Rect(0, 9, 16, 1, dark);
        const Rgb bottles[4] = {{80, 200, 90}, {230, 80, 70}, {90, 140, 240}, {240, 200, 80}};
        for (int i = 0; i < 4; ++i) { c.Rect(1 + i * 4, 2, 3, 5, bottles[i]); c.Rect(2 + i * 4, 0, 1, 2, bottles[i]); }
        for (int i = 0; i < 3; ++i) c.Rect(2 + i * 5, 11, 4, 4, bottles[(i + 1) % 4]);
    } else if (k == "rocket") {
        c.Poly({{8, 0}, {12, 5}, {12, 12}, {4, 12}, {4, 5}}, b);
        c.Circle(8, 6, 1.8, Rgb{120, 200, 255});
        c.Poly({{4, 9}, {1, 14}, {4, 13}}, Rgb{230, 60, 60}); c.Poly({{12, 9}, {15, 14}, {12, 13}}, Rgb{230, 60, 60});
        c.Poly({{6, 12}, {10, 12}, {8, 16}}, Rgb{255, 180, 40});
        c.Outline(kInk);
    } else if (k == "cage") {
        c.Rect(1, 1, 14, 2, b); c.Rect(1, 14, 14, 2, b);
        for (int x = 1; x < 16; x += 3) c.Rect(x, 3, 1, 11, b);
        c.Circle(8, 10, 2.5, Rgb{230, 170, 90}); c.Set(7, 9, Rgb{40, 30, 30}); c.Set(9, 9, Rgb{40, 30, 30});
    } else if (k == "banknotes") {
        for (int i = 0; i < 3; ++i) { c.Rect(1 + i, 9 - i * 3, 13, 6, i % 2 ? light : b); c.Frame(1 + i, 9 - i * 3, 13, 6, dark); }
        c.Circle(8, 6, 1.6, dark);
    } else if (k == "barsign") {
        c.Rect(0, 3, 16, 10, Rgb{60, 30, 40}); c.Frame(0, 3, 16, 10, b);
        c.Rect(3, 6, 2, 4, b); c.Rect(7, 6, 2, 4, light); c.Rect(11, 6, 2, 4, b);
    } else if (k == "generator") {
        c.Rect(1, 3, 14, 12, b); c.Rect(1, 3, 14, 1, light); c.Rect(1, 14, 14, 1, dark);
        c.Rect(3, 5, 5, 4, Rgb{40, 50, 60}); c.Set(4, 6, Rgb{80, 255, 100}); c.Set(6, 7, Rgb{255, 80, 80});
        c.Poly({{11, 5}, {9, 9}, {11, 9}, {10, 13}, {13, 8}, {11, 8}, {12, 5}}, Rgb{255, 230, 60});
    } else if (k == "tv") {
        c.Rect(1, 2, 14, 11, b); c.Rect(2, 3, 10, 9, Rgb{120, 200, 230}); c.Rect(3, 4, 3, 2, Rgb{220, 245, 255});
        c.Set(13, 5, dark); c.Set(13, 8, dark);
        c.Line(5, 0, 8, 2, dark); c.Line(11, 0, 8, 2, dark); c.Rect(3, 13, 2, 3, dark); c.Rect(11, 13, 2, 3, dark);
    } else if (k == "armchair") {
        c.Rect(3, 2, 10, 9, b); c.Rect(1, 7, 3, 7, dark); c.Rect(12, 7, 3, 7, dark);
        c.Rect(3, 10, 10, 4, light); c.Rect(2, 14, 2, 2, Rgb{90, 60, 40}); c.Rect(12, 14, 2, 2, Rgb{90, 60, 40});
        c.Outline(kInk);
    } else {
        throw std::runtime_error("tiles.txt line " + std::to_string(p.line) + ": unknown decor " + k);
    }
    return c;
}

// ---------------------------------------------------------------- conveyors

Canvas Conveyor(const Family& f, int v, bool toLeft, int phase) {
    Canvas c(16, 16);
    const bool leftEnd = v == 1 || v == 3, rightEnd = v == 2 || v == 3;
    const Rgb frame{150, 150, 160}, dark{80, 80, 92};
    c.Rect(0, 0, 16, 10, f.base);
    for (int x = 0; x < 16; ++x) { c.Set(x, 0, Shade(f.base, 1.4)); c.Set(x, 3, Shade(f.base, 0.6)); c.Set(x, 9, dark); }
    // Chevrons on the belt move one step of 2 pixels per phase in the carrying direction.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 16; ++x) {
            const int s = toLeft ? ((x + 2 * phase) % 8) : (((x - 2 * phase) % 8) + 8) % 8;
            const int tip = toLeft ? 1 + std::abs(y - 1) : 4 - std::abs(y - 1);
            if (s == tip || s == tip + 1) c.Set(x, y + 0, f.top);
        }
    // The frame below with rollers whose spokes turn.
    c.Rect(0, 4, 16, 5, frame);
    for (int r = 0; r < 2; ++r) {
        const double cx = 4 + r * 8, cy = 6.5;
        c.Circle(cx, cy, 2.5, dark);
        const double a = (toLeft ? -1 : 1) * phase * kPi / 4;
        c.Line(cx - 2 * std::cos(a), cy - 2 * std::sin(a), cx + 2 * std::cos(a), cy + 2 * std::sin(a), frame);
    }
    if (leftEnd) for (int y = 0; y < 10; ++y) { c.Set(0, y, dark); if (y == 0 || y == 9) c.Erase(0, y); }
    if (rightEnd) for (int y = 0; y < 10; ++y) { c.Set(15, y, dark); if (y == 0 || y == 9) c.Erase(15, y); }
    return c;
}

}  // namespace

namespace {

Canvas DeadlyPicture(const Family& f, int v, int seed);

// A deadly tile gets a light rim just inside its silhouette, so it stands out on every backing
// and on black alike.
Canvas DeadlyTile(const Family& f, int v, int seed) {
    const Canvas plain = DeadlyPicture(f, v, seed);
    Canvas c = plain;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (!plain.Solid(x, y)) continue;
            const bool rim = (x > 0 && !plain.Solid(x - 1, y)) || (x < 15 && !plain.Solid(x + 1, y)) ||
                             (y > 0 && !plain.Solid(x, y - 1)) || (y < 15 && !plain.Solid(x, y + 1));
            if (rim) c.Set(x, y, Mix(plain.Get(x, y), Rgb{255, 255, 255}, 0.55));
        }
    return c;
}

Canvas DeadlyPicture(const Family& f, int v, int seed) {
    if (f.style == "spikes") return Spikes(f.base, v);
    if (f.style == "lava" || f.style == "acid") return Liquid(f.base, f.top, v % 2 == 0, v >= 2 || f.style == "acid", seed);
    if (f.style == "fire") return Fire(f.base, f.top, seed);
    if (f.style == "zap") return Zap(f.base, f.top, v);
    if (f.style == "saw") return Saw(f.base, v);
    if (f.style == "thorns") return Thorns(f.base, f.top, v);
    if (f.style == "laser") return Laser(f.base, f.top, v);
    if (f.style == "skull") return Skull(f.base, v);
    throw std::runtime_error("tiles.txt: unknown deadly style " + f.style);
}

// Moss grows in patches from the top; cracks run across the face.
void Modify(Canvas& c, const std::string& mod, int seed) {
    if (mod == "moss") {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (Hash(x / 2, y / 2, seed) < 0.55 - y * 0.04) c.Set(x, y, Hash(x, y, seed) < 0.5 ? Rgb{70, 150, 60} : Rgb{100, 180, 70});
    } else if (mod == "cracks") {
        c.Line(3, 0, 6, 5, Rgb{60, 30, 25});
        c.Line(6, 5, 5, 9, Rgb{60, 30, 25});
        c.Line(6, 5, 11, 8, Rgb{60, 30, 25});
        c.Line(11, 8, 13, 15, Rgb{60, 30, 25});
    } else if (!mod.empty()) {
        throw std::runtime_error("tiles.txt: unknown mod " + mod);
    }
}

const Family& Named(const std::vector<Family>& list, const std::string& name, int line) {
    for (const Family& f : list)
        if (f.name == name) return f;
    throw std::runtime_error("tiles.txt line " + std::to_string(line) + ": no family " + name);
}

}  // namespace

std::vector<Canvas> DrawTileCells(const Folders& fo) {
    std::vector<Family> solids, platforms, deadly, conveyors;
    std::vector<Params> decor, overrides;
    for (const Params& p : ReadParams(fo.src + "/tiles.txt")) {
        if (p.head == "solid") solids.push_back(ToFamily(p));
        else if (p.head == "platform") platforms.push_back(ToFamily(p));
        else if (p.head == "deadly") deadly.push_back(ToFamily(p));
        else if (p.head == "conveyor") conveyors.push_back(ToFamily(p));
        else if (p.head == "decor") decor.push_back(p);
        else if (p.head == "tile") overrides.push_back(p);
        else throw std::runtime_error("tiles.txt line " + std::to_string(p.line) + ": unknown entry " + p.head);
    }
    if (solids.size() < 10 || platforms.size() < 10 || deadly.size() < 12 || decor.size() != 48 || conveyors.size() != 4)
        throw std::runtime_error("tiles.txt: expected at least 10 solid, 10 platform and 12 deadly lines, 48 decor and 4 conveyor lines");

    std::vector<Canvas> cells(528, Canvas(16, 16));
    for (int id = 1; id < 160; ++id) cells[id] = SolidTile(solids[(id - 1) / 16], (id - 1) % 16, id);
    for (int id = 160; id < 224; ++id) {
        const int k = (id - 160) / 2;
        cells[id] = RampTile(solids[k % 10], id % 2 == 0, !(k >= 10 && k < 20), id);
    }
    for (int id = 224; id < 304; ++id) cells[id] = PlatformTile(platforms[(id - 224) / 8], (id - 224) % 8, id);
    for (int id = 304; id < 352; ++id) cells[id] = DeadlyTile(deadly[(id - 304) / 4], (id - 304) % 4, id);
    for (int i = 0; i < 48; ++i) cells[352 + i] = Decor(decor[i], solids, i);
    // A detail with on=<id> is drawn over that decoration (its theme's backing), so it sits on the
    // wall instead of a black square.
    for (int i = 0; i < 48; ++i) {
        const int on = decor[i].Int("on", 0);
        if (on == 0) continue;
        if (on < 352 || on >= 400 || on == 352 + i || decor[on - 352].Int("on", 0) != 0)
            throw std::runtime_error("tiles.txt line " + std::to_string(decor[i].line) + ": on= names a decoration without on=");
        Canvas c = cells[on];
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (cells[352 + i].Solid(x, y)) c.Set(x, y, cells[352 + i].Get(x, y));
        cells[352 + i] = c;
    }
    // Named pictures for single ids: "tile <id> <solid|ramp|platform|deadly> <family> key=value".
    for (const Params& p : overrides) {
        const int id = std::atoi(p.words.empty() ? "" : p.words[0].c_str());
        if (p.words.size() < 3 || id < 1 || id >= 400)
            throw std::runtime_error("tiles.txt line " + std::to_string(p.line) + ": expected tile <id below 400> <kind> <family>");
        const std::string& kind = p.words[1];
        const std::string& fam = p.words[2];
        if (kind == "solid") {
            cells[id] = SolidTile(Named(solids, fam, p.line), p.Int("edges", 0), id);
            Modify(cells[id], p.Text("mod"), id);
        } else if (kind == "ramp") {
            cells[id] = RampTile(Named(solids, fam, p.line), id % 2 == 0, p.Int("surface", 1) != 0, id);
        } else if (kind == "platform") {
            cells[id] = PlatformTile(Named(platforms, fam, p.line), p.Int("v", 0), id);
            // on=<backing id>: the platform in front of a theme's backing, so no black shows under it
            const int on = p.Int("on", 0);
            if (on != 0) {
                if (on < 352 || on >= 400)
                    throw std::runtime_error("tiles.txt line " + std::to_string(p.line) + ": on= names a decoration");
                Canvas c = cells[on];
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        if (cells[id].Solid(x, y)) c.Set(x, y, cells[id].Get(x, y));
                cells[id] = c;
            }
        } else if (kind == "deadly") {
            cells[id] = DeadlyTile(Named(deadly, fam, p.line), p.Int("v", 0), id);
        } else {
            throw std::runtime_error("tiles.txt line " + std::to_string(p.line) + ": unknown tile kind " + kind);
        }
    }
    for (int phase = 0; phase < 4; ++phase)
        for (int i = 0; i < 32; ++i) {
            const bool toLeft = i < 16;
            const int v = i % 4, colour = (i % 16) / 4;
            cells[400 + i + 32 * phase] = Conveyor(conveyors[colour], v, toLeft, phase);
        }
    return cells;
}

void BuildTiles(const Folders& fo) {
    const std::vector<Canvas> cells = DrawTileCells(fo);
    Strip strip(16, 16, 32, 528);
    for (int id = 0; id < 528; ++id) strip.Put(id, cells[id]);
    Save(fo, "pictures/tiles.png", strip.Image());
}

}  // namespace artc
