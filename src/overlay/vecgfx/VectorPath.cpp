// Vector engine: path commands, flattening, corner analysis and the
// expansion of fills and strokes into anti-aliased triangle runs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "overlay/vecgfx/GrowArray.h"
#include "overlay/vecgfx/VectorGfx.h"

namespace vg {

namespace {

constexpr float kPi = 3.14159265358979323846264338327f;
// Length of a curve's control handle, relative to the radius, that makes one cubic follow a
// quarter circle closely.
constexpr float kKappa90 = 0.5522847493f;

enum Commands { CMD_MOVE_TO = 0, CMD_LINE_TO = 1, CMD_BEZIER_TO = 2, CMD_CLOSE = 3, CMD_WINDING = 4 };

float clampf(float a, float mn, float mx) { return a < mn ? mn : (a > mx ? mx : a); }
// Zero counts as positive, so the result is never 0 and can be used directly as a direction
// factor.
float signf(float a) { return a >= 0.0f ? 1.0f : -1.0f; }
// The sign is the reverse of the usual x0*y1 - y0*x1. Going down (0,1) and then right (1,0), with
// y pointing down, gives 1, which the join code reads as a left turn.
float cross(float dx0, float dy0, float dx1, float dy1) { return dx1 * dy0 - dx0 * dy1; }

// Returns the original length. A vector of length 1e-6 or less is left unscaled, which avoids
// dividing by zero, so callers can't assume a unit result for coinciding points.
float normalize(float* x, float* y) {
    float d = sqrtf((*x) * (*x) + (*y) * (*y));
    if (d > 1e-6f) {
        float id = 1.0f / d;
        *x *= id;
        *y *= id;
    }
    return d;
}

// Compares squares to avoid a root. The test is strict: with a tolerance of 0 even identical
// points count as different.
int ptEquals(float x1, float y1, float x2, float y2, float tol) {
    float dx = x2 - x1;
    float dy = y2 - y1;
    return dx * dx + dy * dy < tol * tol;
}

// Returns the squared distance, so callers compare it with a squared tolerance. Clamping t keeps
// the nearest point on the segment; when both ends coincide, t stays 0 and the distance to p
// results.
float distPtSeg(float x, float y, float px, float py, float qx, float qy) {
    float pqx = qx - px, pqy = qy - py;
    float dx = x - px, dy = y - py;
    float d = pqx * pqx + pqy * pqy;
    float t = pqx * dx + pqy * dy;
    if (d > 0) t /= d;
    t = clampf(t, 0.0f, 1.0f);
    dx = px + t * pqx - x;
    dy = py + t * pqy - y;
    return dx * dx + dy * dy;
}

// Round half up.
int roundHalfUp(float v) { return int(floorf(v + 0.5f)); }

VectorState* state(VectorContext* ctx) { return detail::state(ctx); }

// Adds one batch holding one or more whole commands, and transforms the caller's array in place on
// the way. If the buffer can't grow, the batch is dropped whole and the pen does not move, so the
// buffer never ends in half a command.
void appendCommands(VectorContext* ctx, float* vals, int nvals) {
    VectorState* s = state(ctx);
    int need = ctx->ncommands + nvals;
    if (!growArray(ctx->commands, ctx->ccommands, need, need + ctx->ccommands / 2)) return;
    int cmd = int(vals[0]);
    // The pen has to be read before the loop below overwrites the values with transformed ones;
    // otherwise quadTo and arcTo would transform their start point twice. Close and winding carry
    // no point, so they leave it alone.
    if (cmd != CMD_CLOSE && cmd != CMD_WINDING) {
        ctx->commandx = vals[nvals - 2];
        ctx->commandy = vals[nvals - 1];
    }
    int i = 0;
    while (i < nvals) {
        switch (int(vals[i])) {
        case CMD_MOVE_TO:
        case CMD_LINE_TO:
            transformPoint(&vals[i + 1], &vals[i + 2], s->xform, vals[i + 1], vals[i + 2]);
            i += 3;
            break;
        case CMD_BEZIER_TO:
            transformPoint(&vals[i + 1], &vals[i + 2], s->xform, vals[i + 1], vals[i + 2]);
            transformPoint(&vals[i + 3], &vals[i + 4], s->xform, vals[i + 3], vals[i + 4]);
            transformPoint(&vals[i + 5], &vals[i + 6], s->xform, vals[i + 5], vals[i + 6]);
            i += 7;
            break;
        case CMD_CLOSE: i++; break;
        case CMD_WINDING: i += 2; break;
        default: i++;
        }
    }
    memcpy(&ctx->commands[ctx->ncommands], vals, size_t(nvals) * sizeof(float));
    ctx->ncommands += nvals;
}

void clearPathCache(VectorContext* ctx) {
    ctx->cache->npoints = 0;
    ctx->cache->npaths = 0;
}

// The result is a pointer into a growable array and must not be held across addPath.
VectorPath* lastPath(VectorContext* ctx) {
    if (ctx->cache->npaths > 0) return &ctx->cache->paths[ctx->cache->npaths - 1];
    return nullptr;
}

void addPath(VectorContext* ctx) {
    PathCache* c = ctx->cache;
    if (!growArray(c->paths, c->cpaths, c->npaths + 1, c->npaths + 1 + c->cpaths / 2)) return;
    VectorPath* path = &c->paths[c->npaths];
    memset(path, 0, sizeof(*path));
    // Points added from now on belong to this path, so its run starts at the current end of the
    // shared array.
    path->first = c->npoints;
    path->winding = WINDING_CCW;
    c->npaths++;
}

PathPoint* lastPoint(VectorContext* ctx) {
    if (ctx->cache->npoints > 0) return &ctx->cache->points[ctx->cache->npoints - 1];
    return nullptr;
}

// Needs a path opened by addPath; without one the point is dropped. Points go to the end of the
// shared array, which keeps each path's run contiguous as long as only the latest path grows.
void addPoint(VectorContext* ctx, float x, float y, int flags) {
    VectorPath* path = lastPath(ctx);
    if (!path) return;
    // The count check keeps the comparison inside the current path: its first point is stored even
    // if it coincides with the end of the previous path. A merged point adds its flags to the one
    // kept, so a corner at the end of a tiny segment is not lost.
    if (path->count > 0 && ctx->cache->npoints > 0) {
        PathPoint* pt = lastPoint(ctx);
        if (ptEquals(pt->x, pt->y, x, y, ctx->distTol)) {
            pt->flags = uint8_t(pt->flags | flags);
            return;
        }
    }
    PathCache* c = ctx->cache;
    if (!growArray(c->points, c->cpoints, c->npoints + 1, c->npoints + 1 + c->cpoints / 2)) return;
    PathPoint* pt = &c->points[c->npoints];
    memset(pt, 0, sizeof(*pt));
    pt->x = x;
    pt->y = y;
    pt->flags = uint8_t(flags);
    c->npoints++;
    path->count++;
}

void closePathCache(VectorContext* ctx) {
    VectorPath* path = lastPath(ctx);
    if (!path) return;
    path->closed = 1;
}

void pathWindingCache(VectorContext* ctx, int winding) {
    VectorPath* path = lastPath(ctx);
    if (!path) return;
    path->winding = winding;
}

// Signed area by a triangle fan around the first point. The rectangle (0,0), (0,3), (2,3), (2,0)
// adds 6 twice and halves to +6, the sign taken as CCW; the reverse order gives -6.
float polyArea(PathPoint* pts, int npts) {
    float area = 0;
    for (int i = 2; i < npts; i++) {
        PathPoint* a = &pts[0];
        PathPoint* b = &pts[i - 1];
        PathPoint* c = &pts[i];
        float abx = b->x - a->x, aby = b->y - a->y;
        float acx = c->x - a->x, acy = c->y - a->y;
        area += acx * aby - abx * acy;
    }
    return area * 0.5f;
}

void polyReverse(PathPoint* pts, int npts) {
    int i = 0, j = npts - 1;
    while (i < j) {
        std::swap(pts[i], pts[j]);
        i++;
        j--;
    }
}

void vset(VectorVertex* vtx, float x, float y, float u, float v) {
    vtx->x = x;
    vtx->y = y;
    vtx->u = u;
    vtx->v = v;
}

// Splits the curve at its middle until each piece is nearly straight, then adds just the piece's
// end point; the start must already be in the cache. The level check bounds the recursion for
// curves that never pass the flatness test.
void tesselateBezier(VectorContext* ctx, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                     float y4, int level, int type) {
    if (level > 10) return;
    float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    float dx = x4 - x1, dy = y4 - y1;
    // d2 and d3 are the distances of the control points from the chord, each times the chord
    // length. Comparing squares avoids both a root and a division.
    float d2 = fabsf((x2 - x4) * dy - (y2 - y4) * dx);
    float d3 = fabsf((x3 - x4) * dy - (y3 - y4) * dx);
    // With tessTol 0.25 and a chord of 10, the sum d2 + d3 must stay below 5, that is, the two
    // distances must add up to less than 0.5. The strict comparison makes a curve that returns to
    // its start split instead of collapsing to one point.
    if ((d2 + d3) * (d2 + d3) < ctx->tessTol * (dx * dx + dy * dy)) {
        addPoint(ctx, x4, y4, type);
        return;
    }
    float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
    // The type goes to the second half only, as that half ends at the curve's real end. Points
    // inside the curve get no corner flag and so escape the miter limit and the join style.
    tesselateBezier(ctx, x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, 0);
    tesselateBezier(ctx, x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, type);
}

// Turns the command buffer into points, then fixes direction, segment vectors and bounds for each
// path. Needs beginPath to have cleared the cache for a new shape.
void flattenPaths(VectorContext* ctx) {
    PathCache* cache = ctx->cache;
    // Already flattened, so a fill followed by a stroke shares the points. Commands appended in
    // between are not picked up until beginPath clears the cache.
    if (cache->npaths > 0) return;
    int i = 0;
    while (i < ctx->ncommands) {
        switch (int(ctx->commands[i])) {
        case CMD_MOVE_TO: {
            addPath(ctx);
            const float* p = &ctx->commands[i + 1];
            addPoint(ctx, p[0], p[1], POINT_CORNER);
            i += 3;
            break;
        }
        case CMD_LINE_TO: {
            const float* p = &ctx->commands[i + 1];
            addPoint(ctx, p[0], p[1], POINT_CORNER);
            i += 3;
            break;
        }
        case CMD_BEZIER_TO: {
            // A curve starts at the previous point; with none in the cache there is no start and
            // the curve is skipped. The coordinates are passed by value, so growth of the point
            // array during the split does no harm.
            PathPoint* last = lastPoint(ctx);
            if (last) {
                const float* cp1 = &ctx->commands[i + 1];
                const float* cp2 = &ctx->commands[i + 3];
                const float* p = &ctx->commands[i + 5];
                tesselateBezier(ctx, last->x, last->y, cp1[0], cp1[1], cp2[0], cp2[1], p[0], p[1], 0, POINT_CORNER);
            }
            i += 7;
            break;
        }
        case CMD_CLOSE:
            closePathCache(ctx);
            i++;
            break;
        case CMD_WINDING:
            pathWindingCache(ctx, int(ctx->commands[i + 1]));
            i += 2;
            break;
        default: i++;
        }
    }

    cache->bounds[0] = cache->bounds[1] = 1e6f;
    cache->bounds[2] = cache->bounds[3] = -1e6f;
    for (int j = 0; j < cache->npaths; j++) {
        VectorPath* path = &cache->paths[j];
        PathPoint* pts = &cache->points[path->first];
        if (path->count == 0) continue;
        PathPoint* p0 = &pts[path->count - 1];
        PathPoint* p1 = &pts[0];
        // An end that returns to the start would give a zero-length closing segment without a
        // direction. The duplicate is dropped and the path treated as closed, even without a close
        // command.
        if (path->count > 1 && ptEquals(p0->x, p0->y, p1->x, p1->y, ctx->distTol)) {
            path->count--;
            p0 = &pts[path->count - 1];
            path->closed = 1;
        }
        // Two points enclose no area. The reversal has to come before the loop below, because dx,
        // dy and len belong to the point a segment starts from and would be wrong after a swap.
        if (path->count > 2) {
            float area = polyArea(pts, path->count);
            if (path->winding == WINDING_CCW && area < 0.0f) polyReverse(pts, path->count);
            if (path->winding == WINDING_CW && area > 0.0f) polyReverse(pts, path->count);
        }
        // Starts with the segment from the last point to the first, then moves both pointers on,
        // so each point gets the vector to its successor. Open paths get the wrapping segment too,
        // but their stroke does not join there.
        for (int k = 0; k < path->count; k++) {
            p0->dx = p1->x - p0->x;
            p0->dy = p1->y - p0->y;
            p0->len = normalize(&p0->dx, &p0->dy);
            cache->bounds[0] = std::min(cache->bounds[0], p0->x);
            cache->bounds[1] = std::min(cache->bounds[1], p0->y);
            cache->bounds[2] = std::max(cache->bounds[2], p0->x);
            cache->bounds[3] = std::max(cache->bounds[3], p0->y);
            p0 = p1++;
        }
    }
}

// Steps needed to follow an arc while straying from it by about tol. With r 10, tol 0.25 and a
// half circle, one step covers about 0.443 radians, and 3.1416 / 0.443 rounds up to 8. The minimum
// of 2 matters: cap and join code divides by the count minus 1.
int curveDivs(float r, float arc, float tol) {
    float da = acosf(r / (r + tol)) * 2.0f;
    return std::max(2, int(ceilf(arc / da)));
}

// Gives the two points where a join meets the incoming and outgoing edge at offset w. Bevelled,
// they differ, each square to its own segment; otherwise both are the shared miter point. A
// negative w selects the right side.
void chooseBevel(int bevel, PathPoint* p0, PathPoint* p1, float w, float* x0, float* y0, float* x1, float* y1) {
    if (bevel) {
        *x0 = p1->x + p0->dy * w;
        *y0 = p1->y - p0->dx * w;
        *x1 = p1->x + p1->dy * w;
        *y1 = p1->y - p1->dx * w;
    } else {
        *x0 = p1->x + p1->dmx * w;
        *y0 = p1->y + p1->dmy * w;
        *x1 = p1->x + p1->dmx * w;
        *y1 = p1->y + p1->dmy * w;
    }
}

// Emits a strip that alternates between a point on the rounded outer side and the centre, so the
// arc is filled as a fan. The inner side uses the miter point or an inner bevel. At most (ncap +
// 2) * 2 vertices are written, which is what expandStroke reserves.
VectorVertex* roundJoin(VectorVertex* dst, PathPoint* p0, PathPoint* p1, float lw, float rw, float lu, float ru,
                        int ncap) {
    float dlx0 = p0->dy, dly0 = -p0->dx;
    float dlx1 = p1->dy, dly1 = -p1->dx;
    if (p1->flags & POINT_LEFT) {
        float lx0, ly0, lx1, ly1;
        chooseBevel(p1->flags & POINT_INNER_BEVEL, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);
        float a0 = atan2f(-dly0, -dlx0);
        float a1 = atan2f(-dly1, -dlx1);
        // Makes the sweep run downwards, the way a left turn's outer side goes. For a0 = -3 and a1
        // = 3 the end becomes about -3.28, a sweep of -0.28 instead of almost a full turn.
        if (a1 > a0) a1 -= kPi * 2;
        vset(dst, lx0, ly0, lu, 1);
        dst++;
        vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
        dst++;
        // Steps in proportion to the angle: a quarter turn with ncap 8 takes 4. At least 2 are
        // needed because u divides by n - 1, and the upper limit holds the vertex count within the
        // reserve.
        int n = std::clamp(int(ceilf(((a0 - a1) / kPi) * float(ncap))), 2, ncap);
        for (int i = 0; i < n; i++) {
            float u = float(i) / float(n - 1);
            float a = a0 + u * (a1 - a0);
            float rx = p1->x + cosf(a) * rw;
            float ry = p1->y + sinf(a) * rw;
            vset(dst, p1->x, p1->y, 0.5f, 1);
            dst++;
            vset(dst, rx, ry, ru, 1);
            dst++;
        }
        vset(dst, lx1, ly1, lu, 1);
        dst++;
        vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        dst++;
    } else {
        float rx0, ry0, rx1, ry1;
        // In a right turn the inner side is on the right, hence the negative width; the arc is
        // then swept on the left.
        chooseBevel(p1->flags & POINT_INNER_BEVEL, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);
        float a0 = atan2f(dly0, dlx0);
        float a1 = atan2f(dly1, dlx1);
        if (a1 < a0) a1 += kPi * 2;
        vset(dst, p1->x + dlx0 * rw, p1->y + dly0 * rw, lu, 1);
        dst++;
        vset(dst, rx0, ry0, ru, 1);
        dst++;
        int n = std::clamp(int(ceilf(((a1 - a0) / kPi) * float(ncap))), 2, ncap);
        for (int i = 0; i < n; i++) {
            float u = float(i) / float(n - 1);
            float a = a0 + u * (a1 - a0);
            float lx = p1->x + cosf(a) * lw;
            float ly = p1->y + sinf(a) * lw;
            vset(dst, lx, ly, lu, 1);
            dst++;
            vset(dst, p1->x, p1->y, 0.5f, 1);
            dst++;
        }
        vset(dst, p1->x + dlx1 * rw, p1->y + dly1 * rw, lu, 1);
        dst++;
        vset(dst, rx1, ry1, ru, 1);
        dst++;
    }
    return dst;
}

// Writes 10 vertices for a left or right turn, whichever corner style applies. Expansion reserves
// 5 extra pairs per flagged point for this, so added vertices here need a larger reserve there.
VectorVertex* bevelJoin(VectorVertex* dst, PathPoint* p0, PathPoint* p1, float lw, float rw, float lu, float ru) {
    float dlx0 = p0->dy, dly0 = -p0->dx;
    float dlx1 = p1->dy, dly1 = -p1->dx;
    if (p1->flags & POINT_LEFT) {
        float lx0, ly0, lx1, ly1;
        chooseBevel(p1->flags & POINT_INNER_BEVEL, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);
        vset(dst, lx0, ly0, lu, 1);
        dst++;
        vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
        dst++;
        // A true bevel repeats the two outer edge points and lets the strip join them with a
        // straight cut. The other case has only the inner side bevelled, so the outer side must
        // still come to its miter point.
        if (p1->flags & POINT_BEVEL) {
            vset(dst, lx0, ly0, lu, 1);
            dst++;
            vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            dst++;
            vset(dst, lx1, ly1, lu, 1);
            dst++;
            vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
            dst++;
        } else {
            float rx0 = p1->x - p1->dmx * rw;
            float ry0 = p1->y - p1->dmy * rw;
            vset(dst, p1->x, p1->y, 0.5f, 1);
            dst++;
            vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            dst++;
            vset(dst, rx0, ry0, ru, 1);
            dst++;
            // The miter point is written twice on purpose: the repeat makes zero-area triangles
            // that let the strip turn back to the centre without drawing across the corner.
            vset(dst, rx0, ry0, ru, 1);
            dst++;
            vset(dst, p1->x, p1->y, 0.5f, 1);
            dst++;
            vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
            dst++;
        }
        vset(dst, lx1, ly1, lu, 1);
        dst++;
        vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        dst++;
    } else {
        float rx0, ry0, rx1, ry1;
        chooseBevel(p1->flags & POINT_INNER_BEVEL, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);
        vset(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
        dst++;
        vset(dst, rx0, ry0, ru, 1);
        dst++;
        if (p1->flags & POINT_BEVEL) {
            vset(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            dst++;
            vset(dst, rx0, ry0, ru, 1);
            dst++;
            vset(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            dst++;
            vset(dst, rx1, ry1, ru, 1);
            dst++;
        } else {
            float lx0 = p1->x + p1->dmx * lw;
            float ly0 = p1->y + p1->dmy * lw;
            vset(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            dst++;
            vset(dst, p1->x, p1->y, 0.5f, 1);
            dst++;
            vset(dst, lx0, ly0, lu, 1);
            dst++;
            vset(dst, lx0, ly0, lu, 1);
            dst++;
            vset(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            dst++;
            vset(dst, p1->x, p1->y, 0.5f, 1);
            dst++;
        }
        vset(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
        dst++;
        vset(dst, rx1, ry1, ru, 1);
        dst++;
    }
    return dst;
}

// d moves the cap outwards along the line. Two pairs are written, the outer one aa further out
// with v 0 and the inner one with v 1, so the end of the line fades over a length of aa.
VectorVertex* buttCapStart(VectorVertex* dst, PathPoint* p, float dx, float dy, float w, float d, float aa,
                           float u0, float u1) {
    float px = p->x - dx * d;
    float py = p->y - dy * d;
    float dlx = dy, dly = -dx;
    vset(dst, px + dlx * w - dx * aa, py + dly * w - dy * aa, u0, 0);
    dst++;
    vset(dst, px - dlx * w - dx * aa, py - dly * w - dy * aa, u1, 0);
    dst++;
    vset(dst, px + dlx * w, py + dly * w, u0, 1);
    dst++;
    vset(dst, px - dlx * w, py - dly * w, u1, 1);
    dst++;
    return dst;
}

VectorVertex* buttCapEnd(VectorVertex* dst, PathPoint* p, float dx, float dy, float w, float d, float aa, float u0,
                         float u1) {
    float px = p->x + dx * d;
    float py = p->y + dy * d;
    float dlx = dy, dly = -dx;
    vset(dst, px + dlx * w, py + dly * w, u0, 1);
    dst++;
    vset(dst, px - dlx * w, py - dly * w, u1, 1);
    dst++;
    vset(dst, px + dlx * w + dx * aa, py + dly * w + dy * aa, u0, 0);
    dst++;
    vset(dst, px - dlx * w + dx * aa, py - dly * w + dy * aa, u1, 0);
    dst++;
    return dst;
}

// Sweeps a half circle from the right side, round behind the start, to the left side, alternating
// with the centre. The closing pair lies across the line at the start point, so the body of the
// stroke continues the same strip.
VectorVertex* roundCapStart(VectorVertex* dst, PathPoint* p, float dx, float dy, float w, int ncap, float u0,
                            float u1) {
    float px = p->x, py = p->y;
    float dlx = dy, dly = -dx;
    for (int i = 0; i < ncap; i++) {
        float a = float(i) / float(ncap - 1) * kPi;
        float ax = cosf(a) * w, ay = sinf(a) * w;
        vset(dst, px - dlx * ax - dx * ay, py - dly * ax - dy * ay, u0, 1);
        dst++;
        vset(dst, px, py, 0.5f, 1);
        dst++;
    }
    vset(dst, px + dlx * w, py + dly * w, u0, 1);
    dst++;
    vset(dst, px - dlx * w, py - dly * w, u1, 1);
    dst++;
    return dst;
}

// Mirror of roundCapStart: the pair across the line comes first to finish the body, then the half
// circle.
VectorVertex* roundCapEnd(VectorVertex* dst, PathPoint* p, float dx, float dy, float w, int ncap, float u0,
                          float u1) {
    float px = p->x, py = p->y;
    float dlx = dy, dly = -dx;
    vset(dst, px + dlx * w, py + dly * w, u0, 1);
    dst++;
    vset(dst, px - dlx * w, py - dly * w, u1, 1);
    dst++;
    for (int i = 0; i < ncap; i++) {
        float a = float(i) / float(ncap - 1) * kPi;
        float ax = cosf(a) * w, ay = sinf(a) * w;
        vset(dst, px, py, 0.5f, 1);
        dst++;
        vset(dst, px - dlx * ax + dx * ay, py - dly * ax + dy * ay, u0, 1);
        dst++;
    }
    return dst;
}

// Sets each point's miter vector and flags for half width w, and each path's nbevel and convex. It
// must run before vertices are counted or written, and again for each new width or join style;
// flattening has to have filled in dx, dy and len.
void calculateJoins(VectorContext* ctx, float w, int lineJoin, float miterLimit) {
    PathCache* cache = ctx->cache;
    float iw = 0.0f;
    if (w > 0.0f) iw = 1.0f / w;
    for (int i = 0; i < cache->npaths; i++) {
        VectorPath* path = &cache->paths[i];
        path->nbevel = 0;
        path->convex = 0;
        if (path->count == 0) continue;
        PathPoint* pts = &cache->points[path->first];
        PathPoint* p0 = &pts[path->count - 1];
        PathPoint* p1 = &pts[0];
        int nleft = 0;
        for (int j = 0; j < path->count; j++) {
            float dlx0 = p0->dy, dly0 = -p0->dx;
            float dlx1 = p1->dy, dly1 = -p1->dx;
            p1->dmx = (dlx0 + dlx1) * 0.5f;
            p1->dmy = (dly0 + dly1) * 0.5f;
            float dmr2 = p1->dmx * p1->dmx + p1->dmy * p1->dmy;
            // dmx, dmy is the mean of the two unit normals and its squared length shrinks as the
            // turn sharpens. Dividing by that length gives the miter: at a right angle (0.5, 0.5)
            // has 0.5, so it is doubled to (1, 1). The cap of 600 limits the spike where the line
            // nearly doubles back.
            if (dmr2 > 0.000001f) {
                float s2 = 1.0f / dmr2;
                if (s2 > 600.0f) s2 = 600.0f;
                p1->dmx *= s2;
                p1->dmy *= s2;
            }
            // Drops flags left from an earlier run, such as a fill before this stroke, and keeps
            // just the corner mark set by flattening.
            p1->flags = uint8_t((p1->flags & POINT_CORNER) ? POINT_CORNER : 0);
            float c = cross(p0->dx, p0->dy, p1->dx, p1->dy);
            if (c > 0.0f) {
                nleft++;
                p1->flags |= POINT_LEFT;
            }
            // The inner miter must not reach past the shorter neighbouring segment. At a right
            // angle with w 5 and a shorter segment of 6, limit is 1.2 and 0.5 * 1.44 = 0.72 is
            // below 1, so the inner side is bevelled; with a segment of 10 it is 2 and the miter
            // stays.
            float limit = std::max(1.01f, std::min(p0->len, p1->len) * iw);
            if ((dmr2 * limit * limit) < 1.0f) p1->flags |= POINT_INNER_BEVEL;
            if (p1->flags & POINT_CORNER) {
                // dmr2 times the squared limit falls below 1 when the miter is longer than the
                // limit allows. The round style sets the flag as well, since the flag is what
                // sends a point to roundJoin.
                if ((dmr2 * miterLimit * miterLimit) < 1.0f || lineJoin == LINE_BEVEL || lineJoin == LINE_ROUND)
                    p1->flags |= POINT_BEVEL;
            }
            if ((p1->flags & (POINT_BEVEL | POINT_INNER_BEVEL)) != 0) path->nbevel++;
            p0 = p1++;
        }
        path->convex = (nleft == path->count) ? 1 : 0;
    }
}

// Builds one vertex strip per path, with w as half the line width. Returns 0 if the vertex array
// can't grow. Closed paths end by repeating their first pair, open ones get a cap at each end.
int expandStroke(VectorContext* ctx, float w, float fringe, int lineCap, int lineJoin, float miterLimit) {
    PathCache* cache = ctx->cache;
    float aa = fringe;
    float u0 = 0.0f, u1 = 1.0f;
    // Taken from the half width before the fringe is added.
    int ncap = curveDivs(w, kPi, ctx->tessTol);
    // Half the fringe lies outside the true edge and half inside. With half width 2 and fringe 1
    // the strip reaches 2.5 to each side.
    w += aa * 0.5f;
    // Without a fringe both sides get the middle value of u, so nothing varies across the line and
    // no edge is softened.
    if (aa == 0.0f) {
        u0 = 0.5f;
        u1 = 0.5f;
    }
    calculateJoins(ctx, w, lineJoin, miterLimit);

    // An upper bound in vertices, counted in pairs: one pair per point, the extra pairs of flagged
    // joins, one to close a loop, and the caps. The writing loop below does no bounds check, so
    // this has to cover whatever the join and cap functions emit.
    int cverts = 0;
    for (int i = 0; i < cache->npaths; i++) {
        VectorPath* path = &cache->paths[i];
        int loop = path->closed ? 1 : 0;
        if (lineJoin == LINE_ROUND) cverts += (path->count + path->nbevel * (ncap + 2) + 1) * 2;
        else cverts += (path->count + path->nbevel * 5 + 1) * 2;
        if (loop == 0) {
            if (lineCap == LINE_ROUND) cverts += (ncap * 2 + 2) * 2;
            else cverts += (3 + 3) * 2;
        }
    }
    if (!detail::allocTempVerts(ctx, cverts)) return 0;
    VectorVertex* verts = cache->verts;

    for (int i = 0; i < cache->npaths; i++) {
        VectorPath* path = &cache->paths[i];
        PathPoint* pts = &cache->points[path->first];
        // The stroke reuses the vertex array a fill may have used, so old fill pointers are
        // cleared.
        path->fill = nullptr;
        path->nfill = 0;
        int loop = path->closed ? 1 : 0;
        VectorVertex* dst = verts;
        path->stroke = dst;
        if (path->count < 2) {
            // A single point has no direction: nothing to stroke.
            path->nstroke = 0;
            continue;
        }
        PathPoint *p0, *p1;
        int s, e;
        if (loop) {
            p0 = &pts[path->count - 1];
            p1 = &pts[0];
            s = 0;
            e = path->count;
        } else {
            p0 = &pts[0];
            p1 = &pts[1];
            // The first and last point of an open path get caps, so the join loop covers just the
            // points between them. With two points it does not run at all.
            s = 1;
            e = path->count - 1;
        }
        if (loop == 0) {
            float dx = p1->x - p0->x;
            float dy = p1->y - p0->y;
            normalize(&dx, &dy);
            // A butt cap has its fade centred on the end point, half a fringe to each side. A
            // square cap moves out by w - aa: with w 2.5 and fringe 1 it fades from 1.5 to 2.5
            // past the end, centred on the true half width of 2.
            if (lineCap == LINE_BUTT) dst = buttCapStart(dst, p0, dx, dy, w, -aa * 0.5f, aa, u0, u1);
            else if (lineCap == LINE_SQUARE) dst = buttCapStart(dst, p0, dx, dy, w, w - aa, aa, u0, u1);
            else if (lineCap == LINE_ROUND) dst = roundCapStart(dst, p0, dx, dy, w, ncap, u0, u1);
        }
        for (int j = s; j < e; ++j) {
            if ((p1->flags & (POINT_BEVEL | POINT_INNER_BEVEL)) != 0) {
                if (lineJoin == LINE_ROUND) dst = roundJoin(dst, p0, p1, w, w, u0, u1, ncap);
                else dst = bevelJoin(dst, p0, p1, w, w, u0, u1);
            } else {
                vset(dst, p1->x + (p1->dmx * w), p1->y + (p1->dmy * w), u0, 1);
                dst++;
                vset(dst, p1->x - (p1->dmx * w), p1->y - (p1->dmy * w), u1, 1);
                dst++;
            }
            p0 = p1++;
        }
        if (loop) {
            // verts still marks this path's first vertex; it moves on only after the count is
            // taken. Repeating the first pair closes the strip without a seam.
            vset(dst, verts[0].x, verts[0].y, u0, 1);
            dst++;
            vset(dst, verts[1].x, verts[1].y, u1, 1);
            dst++;
        } else {
            float dx = p1->x - p0->x;
            float dy = p1->y - p0->y;
            normalize(&dx, &dy);
            if (lineCap == LINE_BUTT) dst = buttCapEnd(dst, p1, dx, dy, w, -aa * 0.5f, aa, u0, u1);
            else if (lineCap == LINE_SQUARE) dst = buttCapEnd(dst, p1, dx, dy, w, w - aa, aa, u0, u1);
            else if (lineCap == LINE_ROUND) dst = roundCapEnd(dst, p1, dx, dy, w, ncap, u0, u1);
        }
        path->nstroke = int(dst - verts);
        verts = dst;
    }
    return 1;
}

// Makes the interior vertices of each path and, when w is above 0, a fringe strip along its
// outline. The strip is stored as the path's stroke. Returns 0 if the vertex array can't grow.
int expandFill(VectorContext* ctx, float w, int lineJoin, float miterLimit) {
    PathCache* cache = ctx->cache;
    float aa = ctx->fringeWidth;
    int fringe = w > 0.0f;
    calculateJoins(ctx, w, lineJoin, miterLimit);

    int cverts = 0;
    for (int i = 0; i < cache->npaths; i++) {
        VectorPath* path = &cache->paths[i];
        // Interior vertices: a bevelled right turn emits two instead of one, which nbevel covers.
        // The fringe needs the same reserve as a bevel-joined closed stroke.
        cverts += path->count + path->nbevel + 1;
        if (fringe) cverts += (path->count + path->nbevel * 5 + 1) * 2;
    }
    if (!detail::allocTempVerts(ctx, cverts)) return 0;
    VectorVertex* verts = cache->verts;

    // The convex case needs a single path, since several paths together can overlap or cut holes
    // even when each is convex by itself.
    int convex = cache->npaths == 1 && cache->paths[0].convex;
    for (int i = 0; i < cache->npaths; i++) {
        VectorPath* path = &cache->paths[i];
        PathPoint* pts = &cache->points[path->first];
        // The interior is pulled in by half the fringe, so the soft edge ends up centred on the
        // true outline. Flattening has turned the paths so that the left side faces the filled
        // area.
        float woff = 0.5f * aa;
        VectorVertex* dst = verts;
        path->fill = dst;
        if (path->count == 0) {
            path->nfill = 0;
            path->stroke = nullptr;
            path->nstroke = 0;
            continue;
        }
        if (fringe) {
            PathPoint* p0 = &pts[path->count - 1];
            PathPoint* p1 = &pts[0];
            for (int j = 0; j < path->count; ++j) {
                if (p1->flags & POINT_BEVEL) {
                    float dlx0 = p0->dy, dly0 = -p0->dx;
                    float dlx1 = p1->dy, dly1 = -p1->dx;
                    // On a left turn the inset side is the inner one and a single point is enough.
                    // On a right turn it is the outer side, so the bevel needs one point for each
                    // edge.
                    if (p1->flags & POINT_LEFT) {
                        vset(dst, p1->x + p1->dmx * woff, p1->y + p1->dmy * woff, 0.5f, 1);
                        dst++;
                    } else {
                        vset(dst, p1->x + dlx0 * woff, p1->y + dly0 * woff, 0.5f, 1);
                        dst++;
                        vset(dst, p1->x + dlx1 * woff, p1->y + dly1 * woff, 0.5f, 1);
                        dst++;
                    }
                } else {
                    vset(dst, p1->x + (p1->dmx * woff), p1->y + (p1->dmy * woff), 0.5f, 1);
                    dst++;
                }
                p0 = p1++;
            }
        } else {
            for (int j = 0; j < path->count; ++j) {
                vset(dst, pts[j].x, pts[j].y, 0.5f, 1);
                dst++;
            }
        }
        path->nfill = int(dst - verts);
        verts = dst;

        if (fringe) {
            // With fringe 1 the strip reaches from 1.5 inside the outline to 0.5 outside while u
            // goes from 0 to 1, so u is 0.5 exactly where the interior ends.
            float lw = w + woff;
            float rw = w - woff;
            float lu = 0;
            float ru = 1;
            dst = verts;
            path->stroke = dst;
            // For a lone convex shape the strip starts at the interior's edge with u 0.5, so it
            // has no part that overlaps the fill; the outer half is the same as in the other case.
            if (convex) {
                lw = woff;
                lu = 0.5f;
            }
            PathPoint* p0 = &pts[path->count - 1];
            PathPoint* p1 = &pts[0];
            for (int j = 0; j < path->count; ++j) {
                if ((p1->flags & (POINT_BEVEL | POINT_INNER_BEVEL)) != 0) {
                    dst = bevelJoin(dst, p0, p1, lw, rw, lu, ru);
                } else {
                    vset(dst, p1->x + (p1->dmx * lw), p1->y + (p1->dmy * lw), lu, 1);
                    dst++;
                    vset(dst, p1->x - (p1->dmx * rw), p1->y - (p1->dmy * rw), ru, 1);
                    dst++;
                }
                p0 = p1++;
            }
            // Closes the fringe with its first pair; a fill outline is a loop even if the path was
            // left open.
            vset(dst, verts[0].x, verts[0].y, lu, 1);
            dst++;
            vset(dst, verts[1].x, verts[1].y, ru, 1);
            dst++;
            path->nstroke = int(dst - verts);
            verts = dst;
        } else {
            path->stroke = nullptr;
            path->nstroke = 0;
        }
    }
    return 1;
}

// Mean length of the matrix's two rows, without the translation. Scaling by 2 and 4 gives 3, so an
// uneven scale widens a line by one common factor instead of distorting it.
float getAverageScale(const float* t) {
    float sx = sqrtf(t[0] * t[0] + t[2] * t[2]);
    float sy = sqrtf(t[1] * t[1] + t[3] * t[3]);
    return (sx + sy) * 0.5f;
}

}  // namespace

namespace detail {
// Rounds the capacity up to a multiple of 256 so that slightly larger paths don't reallocate: 300
// becomes 512. There is one array per context, and each expansion writes it from the start.
int allocTempVerts(VectorContext* ctx, int nverts) {
    PathCache* c = ctx->cache;
    return growArray(c->verts, c->cverts, nverts, (nverts + 0xff) & ~0xff) ? 1 : 0;
}
}  // namespace detail

// Must precede each new shape. It resets counts and keeps the memory; the state and the pen are
// left as they are.
void beginPath(VectorContext* ctx) {
    ctx->ncommands = 0;
    clearPathCache(ctx);
}

void moveTo(VectorContext* ctx, float x, float y) {
    float vals[] = {float(CMD_MOVE_TO), x, y};
    appendCommands(ctx, vals, 3);
}

void lineTo(VectorContext* ctx, float x, float y) {
    float vals[] = {float(CMD_LINE_TO), x, y};
    appendCommands(ctx, vals, 3);
}

void bezierTo(VectorContext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y) {
    float vals[] = {float(CMD_BEZIER_TO), c1x, c1y, c2x, c2y, x, y};
    appendCommands(ctx, vals, 7);
}

// Stored as a cubic, so flattening has one curve type to handle. Control points two thirds of the
// way from each end to cx, cy give the same curve: for 0, 3, 6 along one axis they fall at 2 and
// 4.
void quadTo(VectorContext* ctx, float cx, float cy, float x, float y) {
    float x0 = ctx->commandx;
    float y0 = ctx->commandy;
    float vals[] = {float(CMD_BEZIER_TO),
                    x0 + 2.0f / 3.0f * (cx - x0),
                    y0 + 2.0f / 3.0f * (cy - y0),
                    x + 2.0f / 3.0f * (cx - x),
                    y + 2.0f / 3.0f * (cy - y),
                    x,
                    y};
    appendCommands(ctx, vals, 7);
}

// Rounds the corner at x1, y1 between the pen and x2, y2. With no commands yet there is no start
// point, so nothing is added. After the line and arc the pen is at the arc's end, not at x2, y2.
void arcTo(VectorContext* ctx, float x1, float y1, float x2, float y2, float radius) {
    if (ctx->ncommands == 0) return;
    float x0 = ctx->commandx;
    float y0 = ctx->commandy;
    // Coinciding points, a corner on the line between the ends, or a tiny radius leave nothing to
    // round, so a plain line to the corner is used.
    if (ptEquals(x0, y0, x1, y1, ctx->distTol) || ptEquals(x1, y1, x2, y2, ctx->distTol) ||
        distPtSeg(x1, y1, x0, y0, x2, y2) < ctx->distTol * ctx->distTol || radius < ctx->distTol) {
        lineTo(ctx, x1, y1);
        return;
    }
    float dx0 = x0 - x1, dy0 = y0 - y1;
    float dx1 = x2 - x1, dy1 = y2 - y1;
    normalize(&dx0, &dy0);
    normalize(&dx1, &dy1);
    float a = acosf(dx0 * dx1 + dy0 * dy1);
    // Distance from the corner to where the circle touches both sides. At a right angle the
    // tangent is 1 and d equals the radius; it grows without limit as the sides close up, which
    // the next test catches.
    float d = radius / tanf(a / 2.0f);
    if (d > 10000.0f) {
        lineTo(ctx, x1, y1);
        return;
    }
    float cx, cy, a0, a1;
    int dir;
    // The turn decides on which side the centre lies. The angles point from the centre to the two
    // touching points, and dir makes arc take the short way between them.
    if (cross(dx0, dy0, dx1, dy1) > 0.0f) {
        cx = x1 + dx0 * d + dy0 * radius;
        cy = y1 + dy0 * d + -dx0 * radius;
        a0 = atan2f(dx0, -dy0);
        a1 = atan2f(-dx1, dy1);
        dir = WINDING_CW;
    } else {
        cx = x1 + dx0 * d + -dy0 * radius;
        cy = y1 + dy0 * d + dx0 * radius;
        a0 = atan2f(-dx0, dy0);
        a1 = atan2f(dx1, -dy1);
        dir = WINDING_CCW;
    }
    arc(ctx, cx, cy, radius, a0, a1, dir);
}

void closePath(VectorContext* ctx) {
    float vals[] = {float(CMD_CLOSE)};
    appendCommands(ctx, vals, 1);
}

void pathWinding(VectorContext* ctx, int dir) {
    float vals[] = {float(CMD_WINDING), float(dir)};
    appendCommands(ctx, vals, 2);
}

// Approximates the arc by one cubic per quarter turn or so and appends them in one batch. CW
// sweeps towards larger angles, CCW towards smaller ones.
void arc(VectorContext* ctx, float cx, float cy, float r, float a0, float a1, int dir) {
    // In a path that already has commands the arc is joined to the pen by a line; otherwise it
    // starts the path.
    int move = ctx->ncommands > 0 ? CMD_LINE_TO : CMD_MOVE_TO;
    float da = a1 - a0;
    // Brings the sweep to the sign that dir asks for and limits it to one turn. From 0 to -pi/2,
    // CW becomes 3 pi/2, while CCW keeps -pi/2.
    if (dir == WINDING_CW) {
        if (fabsf(da) >= kPi * 2) {
            da = kPi * 2;
        } else {
            while (da < 0.0f) da += kPi * 2;
        }
    } else {
        if (fabsf(da) >= kPi * 2) {
            da = -kPi * 2;
        } else {
            while (da > 0.0f) da -= kPi * 2;
        }
    }
    // 3 pi/2 gives 3 pieces and a full turn 4. The upper limit of 5 matches the size of vals: 3
    // floats for the start and 7 for each curve.
    int ndivs = std::clamp(roundHalfUp(fabsf(da) / (kPi * 0.5f)), 1, 5);
    float hda = (da / float(ndivs)) / 2.0f;
    // Handle length for half a piece's angle. A quarter turn gives 4/3 * 0.2929 / 0.7071, about
    // 0.5523, the same as kKappa90. The sign then follows dir, so that handles point along the
    // travel direction.
    float kappa = fabsf(4.0f / 3.0f * (1.0f - cosf(hda)) / sinf(hda));
    if (dir == WINDING_CCW) kappa = -kappa;

    float vals[3 + 5 * 7];
    int nvals = 0;
    float px = 0, py = 0, ptanx = 0, ptany = 0;
    for (int i = 0; i <= ndivs; i++) {
        float a = a0 + da * (float(i) / float(ndivs));
        float dx = cosf(a);
        float dy = sinf(a);
        float x = cx + dx * r;
        float y = cy + dy * r;
        float tanx = -dy * r * kappa;
        float tany = dx * r * kappa;
        if (i == 0) {
            vals[nvals++] = float(move);
            vals[nvals++] = x;
            vals[nvals++] = y;
        } else {
            vals[nvals++] = float(CMD_BEZIER_TO);
            // The first handle leaves the previous point along its tangent and the second arrives
            // against this one's, so neighbouring pieces meet smoothly.
            vals[nvals++] = px + ptanx;
            vals[nvals++] = py + ptany;
            vals[nvals++] = x - tanx;
            vals[nvals++] = y - tany;
            vals[nvals++] = x;
            vals[nvals++] = y;
        }
        px = x;
        py = y;
        ptanx = tanx;
        ptany = tany;
    }
    appendCommands(ctx, vals, nvals);
}

// The closed shapes end with CMD_CLOSE; the pen stays at their first point.
void rect(VectorContext* ctx, float x, float y, float w, float h) {
    // Goes down the left side first, which is CCW with y pointing down and so matches the default
    // winding.
    float vals[] = {float(CMD_MOVE_TO), x,     y,     float(CMD_LINE_TO), x,     y + h, float(CMD_LINE_TO),
                    x + w,              y + h, float(CMD_LINE_TO),        x + w, y,     float(CMD_CLOSE)};
    appendCommands(ctx, vals, 13);
    // The batch ends in y and the close code, which appendCommands has just taken for the pen, so
    // the first corner is put back here.
    ctx->commandx = x;
    ctx->commandy = y;
}

void roundedRect(VectorContext* ctx, float x, float y, float w, float h, float r) {
    roundedRectVarying(ctx, x, y, w, h, r, r, r, r);
}

void roundedRectVarying(VectorContext* ctx, float x, float y, float w, float h, float radTopLeft, float radTopRight,
                        float radBottomRight, float radBottomLeft) {
    if (radTopLeft < 0.1f && radTopRight < 0.1f && radBottomRight < 0.1f && radBottomLeft < 0.1f) {
        rect(ctx, x, y, w, h);
        return;
    }
    float halfw = fabsf(w) * 0.5f;
    float halfh = fabsf(h) * 0.5f;
    // Each radius is limited to half a side so that neighbouring corners can't overlap; the sign
    // lets a negative width or height turn the corners the right way. A radius of 30 on a 40 by
    // 100 box becomes 20 across and 30 down.
    float rxBL = std::min(radBottomLeft, halfw) * signf(w), ryBL = std::min(radBottomLeft, halfh) * signf(h);
    float rxBR = std::min(radBottomRight, halfw) * signf(w), ryBR = std::min(radBottomRight, halfh) * signf(h);
    float rxTR = std::min(radTopRight, halfw) * signf(w), ryTR = std::min(radTopRight, halfh) * signf(h);
    float rxTL = std::min(radTopLeft, halfw) * signf(w), ryTL = std::min(radTopLeft, halfh) * signf(h);
    // Handles are measured from the corner here, not from the arc's ends: with radius 10 they lie
    // about 4.48 from it.
    const float k = 1 - kKappa90;
    float vals[] = {float(CMD_MOVE_TO), x, y + ryTL,
                    float(CMD_LINE_TO), x, y + h - ryBL,
                    float(CMD_BEZIER_TO), x, y + h - ryBL * k, x + rxBL * k, y + h, x + rxBL, y + h,
                    float(CMD_LINE_TO), x + w - rxBR, y + h,
                    float(CMD_BEZIER_TO), x + w - rxBR * k, y + h, x + w, y + h - ryBR * k, x + w, y + h - ryBR,
                    float(CMD_LINE_TO), x + w, y + ryTR,
                    float(CMD_BEZIER_TO), x + w, y + ryTR * k, x + w - rxTR * k, y, x + w - rxTR, y,
                    float(CMD_LINE_TO), x + rxTL, y,
                    float(CMD_BEZIER_TO), x + rxTL * k, y, x, y + ryTL * k, x, y + ryTL,
                    float(CMD_CLOSE)};
    appendCommands(ctx, vals, int(sizeof(vals) / sizeof(vals[0])));
}

void ellipse(VectorContext* ctx, float cx, float cy, float rx, float ry) {
    // Four quarter curves, starting at the left and going by the largest y, the same direction as
    // rect. A negative radius in one axis reverses it, and flattening turns it back to the path's
    // winding.
    float vals[] = {float(CMD_MOVE_TO), cx - rx, cy,
                    float(CMD_BEZIER_TO), cx - rx, cy + ry * kKappa90, cx - rx * kKappa90, cy + ry, cx, cy + ry,
                    float(CMD_BEZIER_TO), cx + rx * kKappa90, cy + ry, cx + rx, cy + ry * kKappa90, cx + rx, cy,
                    float(CMD_BEZIER_TO), cx + rx, cy - ry * kKappa90, cx + rx * kKappa90, cy - ry, cx, cy - ry,
                    float(CMD_BEZIER_TO), cx - rx * kKappa90, cy - ry, cx - rx, cy - ry * kKappa90, cx - rx, cy,
                    float(CMD_CLOSE)};
    appendCommands(ctx, vals, int(sizeof(vals) / sizeof(vals[0])));
}

void circle(VectorContext* ctx, float cx, float cy, float r) { ellipse(ctx, cx, cy, r, r); }

// Flattens, expands and hands the result to the back end. The path stays in place, so stroke can
// follow without repeating it.
void fill(VectorContext* ctx) {
    VectorState* s = state(ctx);
    VectorPaint fillPaint = s->fill;
    flattenPaths(ctx);
    // Width 0 makes expandFill skip the fringe. The fixed miter limit of 2.4 keeps right angles
    // pointed, since 0.5 * 5.76 is above 1, and cuts sharper spikes.
    if (ctx->params.edgeAntiAlias && s->shapeAntiAlias) expandFill(ctx, ctx->fringeWidth, LINE_MITER, 2.4f);
    else expandFill(ctx, 0.0f, LINE_MITER, 2.4f);
    fillPaint.innerColor.a *= s->alpha;
    fillPaint.outerColor.a *= s->alpha;
    ctx->params.renderFill(ctx->params.userPtr, &fillPaint, s->blend, &s->scissor, ctx->fringeWidth,
                           ctx->cache->bounds, ctx->cache->paths, ctx->cache->npaths);
}

// Line width is scaled here rather than through the transform, as the points were transformed when
// recorded.
void stroke(VectorContext* ctx) {
    VectorState* s = state(ctx);
    float scl = getAverageScale(s->xform);
    float width = clampf(s->strokeWidth * scl, 0.0f, 200.0f);
    VectorPaint strokePaint = s->stroke;
    if (width < ctx->fringeWidth) {
        // Thinner than a pixel: fade the colour instead of thinning the line.
        float alpha = clampf(width / ctx->fringeWidth, 0.0f, 1.0f);
        // The factor is squared: a width of 0.5 with fringe 1 keeps a quarter of the alpha, and
        // the line is then drawn at width 1.
        strokePaint.innerColor.a *= alpha * alpha;
        strokePaint.outerColor.a *= alpha * alpha;
        width = ctx->fringeWidth;
    }
    strokePaint.innerColor.a *= s->alpha;
    strokePaint.outerColor.a *= s->alpha;
    flattenPaths(ctx);
    if (ctx->params.edgeAntiAlias && s->shapeAntiAlias)
        expandStroke(ctx, width * 0.5f, ctx->fringeWidth, s->lineCap, s->lineJoin, s->miterLimit);
    else
        expandStroke(ctx, width * 0.5f, 0.0f, s->lineCap, s->lineJoin, s->miterLimit);
    ctx->params.renderStroke(ctx->params.userPtr, &strokePaint, s->blend, &s->scissor, ctx->fringeWidth, width,
                             ctx->cache->paths, ctx->cache->npaths);
}

// Prints the vertices of the latest expansion to standard output, x and y only. Following a
// stroke, just strokes appear, as stroking clears the fill counts.
void dumpPathCache(VectorContext* ctx) {
    const PathCache* cache = ctx->cache;
    printf("Dumping %d cached paths\n", cache->npaths);
    for (int i = 0; i < cache->npaths; i++) {
        const VectorPath* path = &cache->paths[i];
        printf(" - Path %d\n", i);
        if (path->nfill) {
            printf("   - fill: %d\n", path->nfill);
            for (int j = 0; j < path->nfill; j++) printf("%f\t%f\n", path->fill[j].x, path->fill[j].y);
        }
        if (path->nstroke) {
            printf("   - stroke: %d\n", path->nstroke);
            for (int j = 0; j < path->nstroke; j++) printf("%f\t%f\n", path->stroke[j].x, path->stroke[j].y);
        }
    }
}

}  // namespace vg
