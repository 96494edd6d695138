// Great-circle intersection and the point-in-polygon test.
#include <cmath>

#include "mesh.hpp"
#include "vexa.h"

namespace vexa::detail::sphere {
namespace {

// The point where the segment p1-p2 meets the plane through the origin with
// normal cn, projected onto the sphere; returns IER.
int intersection(Vec3 p1, Vec3 p2, Vec3 cn, Vec3 &p) {
  const double d1 = dot(cn, p1), d2 = dot(cn, p2);
  if (d1 == d2) return 1;
  const double t = d1 / (d1 - d2);
  const Vec3 pp = p1 + t * (p2 - p1);
  const double r = norm(pp);
  if (r == 0.0) return 2;
  p = (1.0 / r) * pp;
  return 0;
}

struct Polygon {
  const double *x, *y, *z;
  const int *vertices;
  int count;
  Vec3 operator[](int i) const {  // i-th vertex, 0-based and cyclic
    const int v = vertices[i % count] - 1;
    return {x[v], y[v], z[v]};
  }
};

struct Crossings {
  int count = 0;
  bool enters_near_q = false, enters_near_p = false;
};

// Crossings of the arc from p to q with the polygon's edges. Each edge is
// taken half-open so that a crossing through a vertex counts once; a
// crossing enters the region when the arc passes to the left of the edge.
Crossings cross_edges(Vec3 p, Vec3 q, const Polygon &poly) {
  const Vec3 normal = cross(p, q);
  Crossings result;
  double nearest_q = -2.0, nearest_p = -2.0;
  for (int e = 0; e < poly.count; ++e) {
    const Vec3 c = poly[e], d = poly[e + 1];
    const double dc = dot(normal, c), dd = dot(normal, d);
    if (!((dc > 0.0 && dd <= 0.0) || (dc <= 0.0 && dd > 0.0))) continue;
    Vec3 x;
    if (intersection(c, d, normal, x) != 0) continue;
    if (dot(cross(p, x), normal) < 0.0 || dot(cross(x, q), normal) < 0.0) continue;
    ++result.count;
    const bool enters = dot(cross(normal, x), cross(c, d)) > 0.0;
    if (dot(x, q) > nearest_q) {
      nearest_q = dot(x, q);
      result.enters_near_q = enters;
    }
    if (dot(x, p) > nearest_p) {
      nearest_p = dot(x, p);
      result.enters_near_p = enters;
    }
  }
  return result;
}

// The region lies left of its counterclockwise edges. A reference point q
// just left of the middle of an edge is inside; p is then inside when the arc
// from p to q crosses the boundary an even number of times, which must agree
// with the direction of the crossing nearest p.
int inside(Vec3 p, int lv, const double *xv, const double *yv, const double *zv, int nv,
           const int *listv, int &ier) {
  if (lv < nv || nv < 3) {
    ier = 1;
    return 0;
  }
  for (int i = 0; i < nv; ++i)
    if (listv[i] < 1 || listv[i] > lv) {
      ier = 2;
      return 0;
    }
  const Polygon poly{xv, yv, zv, listv, nv};
  for (int e = 0; e < nv; ++e) {
    const Vec3 a = poly[e], b = poly[e + 1];
    const Vec3 cn = cross(a, b);
    const double s = norm(cn);
    if (s == 0.0) continue;
    Vec3 q = a + b + (0.001 / s) * cn;
    const double r = norm(q);
    if (r == 0.0) continue;
    q = (1.0 / r) * q;
    if (norm(cross(p, q)) == 0.0) continue;
    const Crossings c = cross_edges(p, q, poly);
    if (c.count == 0) {
      ier = 0;
      return 1;
    }
    if (!c.enters_near_q) continue;  // q is not inside after all: try another edge
    const bool by_parity = c.count % 2 == 0;
    const bool by_direction = !c.enters_near_p;
    ier = by_parity == by_direction ? 0 : 3;
    return by_direction ? 1 : 0;
  }
  ier = 4;
  return 0;
}

}  // namespace
}  // namespace vexa::detail::sphere

using namespace vexa::detail::sphere;

extern "C" {

int intrsc_(double *p1, double *p2, double *cn, double *p, int *ier) {
  Vec3 result;
  *ier = intersection(load(p1), load(p2), load(cn), result);
  if (*ier == 0) save(result, p);
  return 0;
}

int inside_(double *p, int *lv, double *xv, double *yv, double *zv, int *nv, int *listv, int *ier) {
  return inside(load(p), *lv, xv, yv, zv, *nv, listv, *ier);
}

}  // extern "C"
