/*
 * Decides whether a font file's bytes are well formed enough for the rasteriser, and gives a
 * reason when they are not. fontCheckFile works from the outside in: collection header, table
 * directory, table sizes, character maps, outlines, composites and last kerning. Later stages read
 * without further checks inside ranges that earlier ones proved, so the order must stay. Simple
 * outlines yield a bounding box per glyph, and the composite walk builds further boxes from those,
 * components before the glyphs that use them.
 */
#include "overlay/vecgfx/FontCheck.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    uint64_t size;
    // Compares len with the space left instead of adding off and len, so a huge value cannot wrap
    // round and pass.
    bool has(uint64_t off, uint64_t len) const { return off <= size && len <= size - off; }
    // The readers are big-endian and check nothing; the range must have been proved with has() or
    // a table length first.
    uint16_t u16(uint64_t off) const { return uint16_t(data[off] << 8 | data[off + 1]); }
    int16_t s16(uint64_t off) const { return int16_t(u16(off)); }
    uint32_t u32(uint64_t off) const {
        // The cast comes before the shift because a byte of 0x80 or more, promoted to int, would
        // be shifted into the sign bit.
        return uint32_t(data[off]) << 24 | uint32_t(data[off + 1]) << 16 | uint32_t(data[off + 2]) << 8 | data[off + 3];
    }
};

// listed records that the tag was met in the directory, present that its offset was also non-zero.
// A later duplicate is ignored even when the first record had offset 0.
struct Table {
    uint32_t off = 0, len = 0;
    bool present = false;
    bool listed = false;
};

// Always returns false, so a caller can set the reason and leave in one statement; why may be
// null.
bool fail(const char** why, const char* reason) {
    if (why) *why = reason;
    return false;
}

// Checks its own four bytes, so it may be called with an offset nobody has tested yet.
bool isFontTag(const Reader& r, uint64_t off) {
    if (!r.has(off, 4)) return false;
    const uint8_t* p = r.data + off;
    auto tag = [&](char a, char b, char c, char d) { return p[0] == a && p[1] == b && p[2] == c && p[3] == d; };
    return tag('1', 0, 0, 0) || tag('t', 'y', 'p', '1') || tag('O', 'T', 'T', 'O') || tag(0, 1, 0, 0) ||
           tag('t', 'r', 'u', 'e');
}

// Format 4 is searched with the header's binary-search fields, which must be
// the canonical values for the segment count.
bool checkFormat4(const Reader& r, uint64_t map, uint64_t avail) {
    if (avail < 14) return false;
    uint32_t segX2 = r.u16(map + 6);
    // The header stores twice the segment count, so an odd value is malformed. With 39 segments
    // the stored value is 78, pow2 ends at 32 and sel at 5, and the three search fields must be
    // 64, 5 and 78 - 64 = 14.
    uint32_t seg = segX2 / 2;
    if (seg == 0 || (segX2 & 1)) return false;
    // Four 2-byte arrays follow the 14-byte header, with 2 bytes of padding after the first: 3
    // segments need 16 + 24 = 40 bytes.
    if (avail < 16 + uint64_t(seg) * 8) return false;
    uint32_t pow2 = 1, sel = 0;
    while (pow2 * 2 <= seg) {
        pow2 *= 2;
        ++sel;
    }
    if (r.u16(map + 8) != pow2 * 2 || r.u16(map + 10) != sel || r.u16(map + 12) != segX2 - pow2 * 2) return false;
    for (uint32_t i = 0; i < seg; ++i) {
        uint32_t end = r.u16(map + 14 + 2 * i);
        uint32_t start = r.u16(map + 16 + segX2 + 2 * i);
        uint32_t rangeOff = r.u16(map + 16 + segX2 * 3 + 2 * i);
        // A zero offset means the segment uses no glyph array, and an inverted segment covers no
        // character; skipping it also keeps end - start from wrapping.
        if (rangeOff == 0 || start > end) continue;
        // The offset counts from its own slot, so only the entry for the last character needs
        // testing. One segment covering 32 to 126 with offset 4 gives 16 + 6 + 0 + 4 + 188 = 214
        // bytes past map.
        uint64_t last = map + 16 + uint64_t(segX2) * 3 + 2 * i + rangeOff + uint64_t(end - start) * 2;
        if (!r.has(last, 2)) return false;
    }
    return true;
}

bool checkCmapSubtable(const Reader& r, uint64_t map, uint64_t cmapEnd) {
    // The subtable must begin inside cmap, but from here on its extent is measured against the end
    // of the file. Proving map first keeps the subtraction below from wrapping.
    if (map + 4 > cmapEnd || !r.has(map, 4)) return false;
    uint64_t avail = r.size - map;
    switch (r.u16(map)) {
    case 0: return avail >= 6 && r.u16(map + 2) <= avail && r.u16(map + 2) >= 6;
    case 4: return checkFormat4(r, map, avail);
    case 6: {
        if (avail < 10) return false;
        uint64_t count = r.u16(map + 8);
        return avail >= 10 + count * 2;
    }
    case 12:
    case 13: {
        if (avail < 16) return false;
        uint64_t groups = r.u32(map + 12);
        // Groups take 12 bytes each after a 16-byte header, so 40 available bytes hold at most (40
        // - 16) / 12 = 2.
        return groups <= (avail - 16) / 12;
    }
    default: return false;
    }
}

// The coordinates the rasteriser gives a glyph's points (each kept as a
// 16-bit value), with 0 included: line segments carry a zero control point.
struct Box {
    bool empty = true;
    int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    void add(int32_t x, int32_t y) {
        // The first point sets all four bounds, so the zero initialisers do not count as a point.
        if (empty) {
            xMin = xMax = x;
            yMin = yMax = y;
            empty = false;
        }
        xMin = std::min(xMin, x);
        xMax = std::max(xMax, x);
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    }
};

// Bytes a simple outline needs, or 0 when it is malformed; `box` receives
// its points' coordinates.
uint64_t simpleGlyphSize(const Reader& r, uint64_t g, uint64_t len, int contours, Box& box) {
    uint64_t pos = 10 + uint64_t(contours) * 2;
    if (len < pos + 2) return 0;
    uint32_t prev = 0;
    for (int i = 0; i < contours; ++i) {
        uint32_t e = r.u16(g + 10 + 2 * i);
        // Contour ends must rise strictly, which makes the last one the highest point index: ends
        // 3 and 7 mean 8 points.
        if (i > 0 && e <= prev) return 0;
        prev = e;
    }
    uint64_t points = uint64_t(prev) + 1;
    // Steps over the instruction bytes. This may carry pos past len; the flag loop tests that
    // before its first read.
    pos += 2 + r.u16(g + 10 + uint64_t(contours) * 2);
    std::vector<uint8_t> flags;
    flags.reserve(points);
    uint64_t xBytes = 0, yBytes = 0;
    for (uint64_t n = 0; n < points;) {
        if (pos >= len) return 0;
        uint8_t flag = r.data[g + pos++];
        uint64_t repeat = 1;
        if (flag & 8) {
            if (pos >= len) return 0;
            repeat += r.data[g + pos++];
        }
        // A run reaching past the last point is cut short, not refused: with 5 points, 3 done and
        // a run of 4, only 2 are taken.
        if (repeat > points - n) repeat = points - n;
        // A coordinate takes one byte when its short bit is set, none when it repeats the previous
        // value, otherwise two.
        xBytes += repeat * ((flag & 2) ? 1 : (flag & 16) ? 0 : 2);
        yBytes += repeat * ((flag & 4) ? 1 : (flag & 32) ? 0 : 2);
        flags.insert(flags.end(), repeat, flag);
        n += repeat;
    }
    uint64_t total = pos + xBytes + yBytes;
    // This one test covers all coordinate bytes, so the decoding below reads without checks.
    if (total > len) return 0;
    // The same sums the rasteriser makes, each point kept as 16 bits.
    uint64_t at = g + pos;
    // short: the flag bit for a one-byte delta; same: for its sign, or for
    // "unchanged" when the delta is two bytes.
    auto next = [&](int32_t& v, uint8_t f, uint8_t shortBit, uint8_t sameBit) {
        if (f & shortBit) {
            v += (f & sameBit) ? int32_t(r.data[at]) : -int32_t(r.data[at]);
            at += 1;
        } else if (!(f & sameBit)) {
            v += r.s16(at);
            at += 2;
        }
    };
    std::vector<int16_t> xs(points);
    // The running sum stays 32-bit and only the stored value is narrowed, so a sum of 40000 is
    // kept as -25536. At most 65536 deltas of 16 bits cannot overflow it.
    int32_t v = 0;
    // All x deltas come before the y deltas in the file, so this pass must finish before at points
    // to the first y.
    for (uint64_t i = 0; i < points; ++i) {
        next(v, flags[i], 2, 16);
        xs[i] = int16_t(v);
    }
    v = 0;
    box.add(0, 0);
    for (uint64_t i = 0; i < points; ++i) {
        next(v, flags[i], 4, 32);
        box.add(xs[i], int16_t(v));
    }
    return total;
}

// off counts from the start of the file, not of glyf; a len of 0 marks a glyph without an outline.
struct GlyphInfo {
    uint64_t off = 0, len = 0;
};

}  // namespace

// On success fills result, on failure sets why; either pointer may be null. faceIndex selects a
// face in a collection and must be 0 for a plain font file.
bool fontCheckFile(const uint8_t* data, size_t size, int faceIndex, FontCheckResult* result, const char** why) {
    Reader r{data, size};
    if (!data || size < 12) return fail(why, "file too short");
    uint64_t start = 0;
    if (data[0] == 't' && data[1] == 't' && data[2] == 'c' && data[3] == 'f') {
        uint32_t version = r.u32(4);
        if (version != 0x00010000 && version != 0x00020000) return fail(why, "unknown collection version");
        uint32_t count = r.u32(8);
        // The sign is tested before the cast, which would turn a negative index into a large
        // positive one.
        if (faceIndex < 0 || uint32_t(faceIndex) >= count) return fail(why, "face index not in collection");
        if (!r.has(12 + uint64_t(faceIndex) * 4, 4)) return fail(why, "collection header outside file");
        start = r.u32(12 + uint64_t(faceIndex) * 4);
    } else if (faceIndex != 0) {
        return fail(why, "face index not in file");
    }
    if (start > 0x7fffffff || !isFontTag(r, start) || !r.has(start, 12)) return fail(why, "not a TrueType font");
    uint32_t numTables = r.u16(start + 4);
    if (!r.has(start + 12, uint64_t(numTables) * 16)) return fail(why, "table directory outside file");

    Table cmap, head, hhea, hmtx, maxp, loca, glyf, kern;
    struct Want {
        const char* tag;
        Table* t;
    } wants[] = {{"cmap", &cmap}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx},
                 {"maxp", &maxp}, {"loca", &loca}, {"glyf", &glyf}, {"kern", &kern}};
    for (uint32_t i = 0; i < numTables; ++i) {
        uint64_t rec = start + 12 + uint64_t(i) * 16;
        uint32_t off = r.u32(rec + 8), len = r.u32(rec + 12);
        // Applies to every directory entry, including tables that are not used here.
        if (!r.has(off, len)) return fail(why, "table outside file");
        for (Want& w : wants) {
            if (w.t->listed) continue;  // the rasteriser uses the first match
            if (r.data[rec] == uint8_t(w.tag[0]) && r.data[rec + 1] == uint8_t(w.tag[1]) &&
                r.data[rec + 2] == uint8_t(w.tag[2]) && r.data[rec + 3] == uint8_t(w.tag[3])) {
                // The rasteriser takes offset 0 for a table that is not there.
                *w.t = Table{off, len, off != 0, true};
            }
        }
    }
    // Offsets are handed around as signed 32-bit values.
    if (size > 0x7fffffff) return fail(why, "file too large");
    if (!cmap.present || !head.present || !hhea.present || !hmtx.present)
        return fail(why, "required table missing");
    if (!glyf.present || !loca.present) return fail(why, "no TrueType outlines");
    // These minimum lengths cover the fixed offsets read below: the glyph count ends at byte 6 of
    // maxp, the loca format at 52 of head and the metrics count at 36 of hhea.
    if (!maxp.present || maxp.len < 6) return fail(why, "bad maxp table");
    if (head.len < 54) return fail(why, "bad head table");
    if (hhea.len < 36) return fail(why, "bad hhea table");
    uint32_t numGlyphs = r.u16(maxp.off + 4);
    uint32_t unitsPerEm = r.u16(head.off + 18);
    uint32_t locFormat = r.u16(head.off + 50);
    uint32_t numLong = r.u16(hhea.off + 34);
    if (numGlyphs == 0) return fail(why, "no glyphs");
    if (unitsPerEm == 0) return fail(why, "units per em is 0");
    if (locFormat > 1) return fail(why, "unknown loca format");
    if (numLong == 0 || numLong > numGlyphs) return fail(why, "bad horizontal metrics count");
    // Full metrics take 4 bytes, the remaining glyphs 2: 100 glyphs with 80 full metrics need 320
    // + 40 = 360. The subtraction relies on the count check just above.
    if (uint64_t(hmtx.len) < uint64_t(numLong) * 4 + uint64_t(numGlyphs - numLong) * 2)
        return fail(why, "hmtx table too short");

    // cmap: every record the rasteriser may choose.
    if (cmap.len < 4) return fail(why, "bad cmap table");
    uint32_t cmapCount = r.u16(cmap.off + 2);
    if (uint64_t(cmap.len) < 4 + uint64_t(cmapCount) * 8) return fail(why, "cmap records outside table");
    bool mapped = false;
    for (uint32_t i = 0; i < cmapCount; ++i) {
        uint64_t rec = cmap.off + 4 + uint64_t(i) * 8;
        uint32_t platform = r.u16(rec), encoding = r.u16(rec + 2);
        // Platform 0 is Unicode; platform 3 is Windows, where encodings 1 and 10 are its Unicode
        // maps. Other records are skipped without looking at their subtables.
        bool chosen = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!chosen) continue;
        uint64_t map = uint64_t(cmap.off) + r.u32(rec + 4);
        if (!checkCmapSubtable(r, map, uint64_t(cmap.off) + cmap.len)) return fail(why, "bad cmap subtable");
        mapped = true;
    }
    if (!mapped) return fail(why, "no Unicode character map");

    // loca and glyf: each outline inside glyf and well formed.
    uint64_t entry = locFormat ? 4 : 2;
    // There is one entry more than there are glyphs, because a glyph ends where the next begins: 3
    // glyphs in the short format need 4 * 2 = 8 bytes.
    if (uint64_t(loca.len) < (uint64_t(numGlyphs) + 1) * entry) return fail(why, "loca table too short");
    std::vector<GlyphInfo> glyphs(numGlyphs);
    for (uint32_t i = 0; i < numGlyphs; ++i) {
        // The short format stores half the byte offset, so a stored 50 means byte 100.
        uint64_t a = locFormat ? r.u32(loca.off + i * 4) : uint64_t(r.u16(loca.off + i * 2)) * 2;
        uint64_t b = locFormat ? r.u32(loca.off + i * 4 + 4) : uint64_t(r.u16(loca.off + i * 2 + 2)) * 2;
        if (a > b || b > glyf.len) return fail(why, "glyph outside glyf table");
        glyphs[i] = GlyphInfo{glyf.off + a, b - a};
    }
    // Composite glyphs: components in range, nesting without cycles and at
    // most kMaxDepth deep (the rasteriser recurses once per level).
    constexpr int kMaxDepth = 8;
    std::vector<uint8_t> depth(numGlyphs, 0);  // 0 unknown, else depth + 1
    std::vector<Box> boxes(numGlyphs);
    // Simple outlines come first, so their boxes are ready when composites are placed. A negative
    // contour count marks a composite, left for the walk below; zero contours leave the box empty.
    for (uint32_t i = 0; i < numGlyphs; ++i) {
        const GlyphInfo& gi = glyphs[i];
        if (gi.len == 0) continue;
        if (gi.len < 10) return fail(why, "glyph header too short");
        if (r.s16(gi.off) > 0 && !simpleGlyphSize(r, gi.off, gi.len, r.s16(gi.off), boxes[i]))
            return fail(why, "bad glyph outline");
    }
    // Components as the rasteriser reads them: offsets must be given as
    // coordinates (it cannot match points), the transform as it computes it.
    struct Component {
        uint32_t glyph;
        float mtx[6];
    };
    std::vector<Component> components;
    // Refills the shared components list for one glyph, so callers copy it before the next call.
    // False means a record that is cut short, names an unknown glyph or lacks coordinate offsets.
    auto listComponents = [&](uint32_t g) {
        components.clear();
        const GlyphInfo& gi = glyphs[g];
        uint64_t pos = 10;
        for (;;) {
            if (pos + 4 > gi.len) return false;
            const uint64_t at = gi.off + pos;
            uint32_t flags = r.u16(at);
            uint32_t component = r.u16(at + 2);
            if (component >= numGlyphs || !(flags & 2)) return false;
            // Moves past the whole record before anything more is read. Flags 0xA3 mean 4 header
            // bytes, 4 for word offsets and 8 for a full matrix, 16 in all, with another component
            // following.
            pos += 4 + ((flags & 1) ? 4 : 2);
            uint64_t scales = (flags & 8) ? 1 : (flags & 0x40) ? 2 : (flags & 0x80) ? 4 : 0;
            pos += scales * 2;
            if (pos > gi.len) return false;
            Component c{component, {1, 0, 0, 1, 0, 0}};
            uint64_t p = at + 4;
            if (flags & 1) {
                c.mtx[4] = r.s16(p);
                c.mtx[5] = r.s16(p + 2);
                p += 4;
            } else {
                c.mtx[4] = int8_t(r.data[p]);
                c.mtx[5] = int8_t(r.data[p + 1]);
                p += 2;
            }
            // Scales are fixed point with 14 fraction bits: 0x4000 gives 1.0 and 0x2000 gives 0.5.
            auto scale = [&](uint64_t k) { return r.s16(p + 2 * k) / 16384.0f; };
            if (scales == 1) {
                c.mtx[0] = c.mtx[3] = scale(0);
            } else if (scales == 2) {
                c.mtx[0] = scale(0);
                c.mtx[3] = scale(1);
            } else if (scales == 4) {
                for (uint64_t k = 0; k < 4; ++k) c.mtx[k] = scale(k);
            }
            components.push_back(c);
            if (!(flags & 0x20)) return true;
        }
    };
    // A composite's points are its components' points moved by their
    // transforms and kept as 16 bits; a transform that carries a point past
    // that range is refused. The transform is linear, so the corners of a
    // component's box bound it.
    auto placeComponents = [&](uint32_t g, const std::vector<Component>& parts) {
        Box& box = boxes[g];
        for (const Component& c : parts) {
            const Box& from = boxes[c.glyph];
            if (from.empty) continue;
            const float* t = c.mtx;
            const float m = float(std::sqrt(t[0] * t[0] + t[1] * t[1]));
            const float n = float(std::sqrt(t[2] * t[2] + t[3] * t[3]));
            for (int32_t x : {from.xMin, from.xMax})
                for (int32_t y : {from.yMin, from.yMax}) {
                    // The offset is scaled along with the point: with scale 0.5 and offset 10, x =
                    // 100 lands at 0.5 * (50 + 10) = 30.
                    const float px = m * (t[0] * float(x) + t[2] * float(y) + t[4]);
                    const float py = n * (t[1] * float(x) + t[3] * float(y) + t[5]);
                    // A margin of a unit covers rounding between the corners.
                    if (!(px > -32767.0f && px < 32766.0f && py > -32767.0f && py < 32766.0f)) return false;
                    // Rounds outward and adds one more unit each way, so 30.4 contributes 29 and
                    // 32.
                    box.add(int32_t(std::floor(px)) - 1, int32_t(std::floor(py)) - 1);
                    box.add(int32_t(std::ceil(px)) + 1, int32_t(std::ceil(py)) + 1);
                }
        }
        return true;
    };
    // The length is tested first, since an empty glyph has no header to read.
    auto isComposite = [&](uint32_t g) { return glyphs[g].len != 0 && r.s16(glyphs[g].off) < 0; };
    for (uint32_t i = 0; i < numGlyphs; ++i) {
        // A non-zero depth means an earlier walk already reached and placed this glyph.
        if (!isComposite(i) || depth[i]) continue;
        // Iterative depth-first walk; a glyph met again on the stack is a
        // cycle. A glyph is placed once all its components are.
        struct Frame {
            uint32_t glyph;
            // A copy, because descending into a component overwrites the shared list.
            std::vector<Component> kids;
            size_t next;
            uint8_t deepest;
        };
        std::vector<Frame> stack;
        std::vector<uint8_t> onStack(numGlyphs, 0);
        if (!listComponents(i)) return fail(why, "bad composite glyph");
        stack.push_back(Frame{i, components, 0, 0});
        onStack[i] = 1;
        while (!stack.empty()) {
            // This reference dies when the stack is pushed or popped, so nothing below uses it
            // after either.
            Frame& f = stack.back();
            if (f.next == f.kids.size()) {
                if (!placeComponents(f.glyph, f.kids)) return fail(why, "composite glyph outside the coordinate range");
                uint8_t d = uint8_t(f.deepest + 1);
                depth[f.glyph] = d;
                onStack[f.glyph] = 0;
                stack.pop_back();
                // Hands the finished depth up to the parent, which takes the largest among its
                // components plus one.
                if (!stack.empty() && d > stack.back().deepest) stack.back().deepest = d;
                continue;
            }
            // Advancing before the descent makes the parent resume at its next component.
            uint32_t kid = f.kids[f.next++].glyph;
            if (!isComposite(kid)) continue;
            if (onStack[kid]) return fail(why, "composite glyph refers to itself");
            // A composite shared by several glyphs is walked once; its stored depth and box are
            // reused.
            if (depth[kid]) {
                if (depth[kid] > f.deepest) f.deepest = depth[kid];
                continue;
            }
            if (stack.size() >= size_t(kMaxDepth)) return fail(why, "composite glyphs nested too deep");
            if (!listComponents(kid)) return fail(why, "bad composite glyph");
            onStack[kid] = 1;
            stack.push_back(Frame{kid, components, 0, 0});
        }
        // The stack test misses depth taken from stored results: a glyph using a component already
        // measured at 8 reaches 9 with a single frame.
        if (depth[i] > kMaxDepth) return fail(why, "composite glyphs nested too deep");
    }

    // Bad kerning data does not refuse the font, it only leaves kernUsable false. Pairs take 6
    // bytes after 18 bytes of headers, so 100 pairs need 618.
    bool kernOk = false;
    if (kern.present && kern.len >= 18 && r.u16(kern.off + 2) >= 1 && r.u16(kern.off + 8) == 1) {
        uint64_t pairs = r.u16(kern.off + 10);
        kernOk = uint64_t(kern.len) >= 18 + pairs * 6;
    }
    if (result) {
        result->fontStart = uint32_t(start);
        result->kernUsable = kernOk;
    }
    return true;
}
