// An independent CPU reckoning of the room: the eight quads as the scene table lists them, the
// camera and projection built here (not read from GL), eye rays per pixel, the visible surface
// and point-in-shadow-volume tests. Double precision throughout; nothing here calls the scene code.
#pragma once

#include <cmath>
#include <vector>

namespace ref {

struct V {
  double x = 0, y = 0, z = 0;
};
inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V operator*(double s, V a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(V a) { return std::sqrt(dot(a, a)); }
inline V unit(V a) { return (1.0 / length(a)) * a; }

// A parallelogram by its outline corners; c[2] = c[1] + c[3] - c[0].
struct Quad {
  V c[4];
  V normal() const { return unit(cross(c[1] - c[0], c[3] - c[0])); }
};

// The room, with all four corners of each quad written out as the scene table gives them.
inline std::vector<Quad> room_quads() {
  return {
      {{{-50, -200, 50}, {150, -200, 250}, {350, -200, 50}, {150, -200, -150}}},
      {{{-150, -150, 150}, {150, -150, 150}, {150, -150, -150}, {-150, -150, -150}}},
      {{{-512, -512, 512}, {512, -512, 512}, {512, -512, -512}, {-512, -512, -512}}},
      {{{-512, 512, 512}, {512, 512, 512}, {512, -512, 512}, {-512, -512, 512}}},
      {{{-512, 512, -512}, {512, 512, -512}, {512, 512, 512}, {-512, 512, 512}}},
      {{{512, 512, 512}, {512, 512, -512}, {512, -512, -512}, {512, -512, 512}}},
      {{{512, 512, -512}, {-512, 512, -512}, {-512, -512, -512}, {512, -512, -512}}},
      {{{-512, 512, -512}, {-512, 512, 512}, {-512, -512, 512}, {-512, -512, -512}}},
  };
}

// Ray p = o + t d against a parallelogram: t of the hit (> 0) or a negative value for none.
// u, v receive the hit's coordinates along the edges c0->c1 and c0->c3 (0..1 inside).
inline double hit_quad(const Quad& q, V o, V d, double* u = nullptr, double* v = nullptr) {
  V e1 = q.c[1] - q.c[0], e2 = q.c[3] - q.c[0];
  V n = cross(e1, e2);
  double denom = dot(n, d);
  if (std::fabs(denom) < 1e-12) return -1;
  double t = dot(n, q.c[0] - o) / denom;
  if (t <= 0) return -1;
  V p = o + t * d;
  V r = p - q.c[0];
  // Edges are perpendicular in the room, but solve the 2x2 system generally.
  double a11 = dot(e1, e1), a12 = dot(e1, e2), a22 = dot(e2, e2);
  double b1 = dot(r, e1), b2 = dot(r, e2);
  double det = a11 * a22 - a12 * a12;
  double uu = (b1 * a22 - b2 * a12) / det, vv = (b2 * a11 - b1 * a12) / det;
  if (u) *u = uu;
  if (v) *v = vv;
  if (uu < 0 || uu > 1 || vv < 0 || vv > 1) return -1;
  return t;
}

// The camera as the frame sets it: rotate roll about z, pitch about x, yaw about y, mirror z,
// translate by -position; a 75 degree vertical field of view.
struct Camera {
  V position{256, 256, 256};
  double pitch = 45, yaw = 225, roll = 0;
  int width = 1024, height = 768;

  // Rows of the 3x3 rotation R = Rz(roll) Rx(pitch) Ry(yaw) S(1,1,-1): eye = R (p - position).
  void rotation(double r[3][3]) const {
    auto rad = [](double deg) { return deg * M_PI / 180.0; };
    double rz[3][3] = {{std::cos(rad(roll)), -std::sin(rad(roll)), 0}, {std::sin(rad(roll)), std::cos(rad(roll)), 0}, {0, 0, 1}};
    double rx[3][3] = {{1, 0, 0}, {0, std::cos(rad(pitch)), -std::sin(rad(pitch))}, {0, std::sin(rad(pitch)), std::cos(rad(pitch))}};
    double ry[3][3] = {{std::cos(rad(yaw)), 0, std::sin(rad(yaw))}, {0, 1, 0}, {-std::sin(rad(yaw)), 0, std::cos(rad(yaw))}};
    double s[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    double a[3][3], b[3][3];
    mul(rz, rx, a);
    mul(a, ry, b);
    mul(b, s, r);
  }
  // World direction of the eye ray through the centre of pixel (col, row), row 0 at the bottom.
  V ray(int col, int row) const {
    double f = 1.0 / std::tan(75.0 * M_PI / 360.0);
    double aspect = double(width) / double(height);
    double nx = (col + 0.5) / (width / 2.0) - 1.0, ny = (row + 0.5) / (height / 2.0) - 1.0;
    V e{nx * aspect / f, ny / f, -1};
    double r[3][3];
    rotation(r);
    // p - position = R^T e
    return {r[0][0] * e.x + r[1][0] * e.y + r[2][0] * e.z, r[0][1] * e.x + r[1][1] * e.y + r[2][1] * e.z,
            r[0][2] * e.x + r[1][2] * e.y + r[2][2] * e.z};
  }
  // Window position (x right, y up, in pixels) of a world point in front of the eye.
  bool project(V p, double* wx, double* wy) const {
    double r[3][3];
    rotation(r);
    V q = p - position;
    V e{r[0][0] * q.x + r[0][1] * q.y + r[0][2] * q.z, r[1][0] * q.x + r[1][1] * q.y + r[1][2] * q.z,
        r[2][0] * q.x + r[2][1] * q.y + r[2][2] * q.z};
    if (e.z >= -1) return false;
    double f = 1.0 / std::tan(75.0 * M_PI / 360.0);
    double aspect = double(width) / double(height);
    double nx = f / aspect * e.x / -e.z, ny = f * e.y / -e.z;
    *wx = (nx + 1) * width / 2.0;
    *wy = (ny + 1) * height / 2.0;
    return true;
  }

 private:
  static void mul(const double a[3][3], const double b[3][3], double out[3][3]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
};

struct SurfaceHit {
  int quad = -1;  // index into the quad list, -1 for none
  V point;
  double u = 0, v = 0;
};

inline SurfaceHit visible_surface(const std::vector<Quad>& quads, V eye, V dir) {
  SurfaceHit best;
  double bestT = 1e300;
  for (size_t i = 0; i < quads.size(); ++i) {
    double u, v;
    double t = hit_quad(quads[i], eye, dir, &u, &v);
    if (t > 0 && t < bestT) {
      bestT = t;
      best.quad = int(i);
      best.point = eye + t * dir;
      best.u = u;
      best.v = v;
    }
  }
  return best;
}

// Whether a visible surface point lies in the region that caster hides from the light: the
// segment light->point crosses the caster before reaching the point. A point on the caster
// itself is inside exactly when the eye sees it from the side away from the light.
inline bool in_shadow(const Quad& caster, bool pointIsOnCaster, V point, V light, V eye) {
  V n = caster.normal();
  if (pointIsOnCaster) {
    double sl = dot(n, light - caster.c[0]), se = dot(n, eye - caster.c[0]);
    return (sl > 0) != (se > 0);
  }
  V d = point - light;
  double t = hit_quad(caster, light, d);
  return t > 0 && t < 1;
}

}  // namespace ref
