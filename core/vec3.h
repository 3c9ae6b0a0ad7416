// Vec3: the one geometric type of the scene code (positions, directions, edges, camera axes,
// light vectors). A plain record of three floats, laid out so GL can take it as float[3].
// The free functions write into a caller-supplied destination and return it, so calls nest;
// each computes all three components before writing, so dst may alias an operand.
#pragma once

#include <cmath>

struct Vec3 {
  float x, y, z;

  void add(const Vec3& v) {
    x += v.x;
    y += v.y;
    z += v.z;
  }
  void subtract(const Vec3& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
  }
  void scale(float s) {
    x *= s;
    y *= s;
    z *= s;
  }

  // No guard: a zero vector gives non-finite components. Callers that can meet one test
  // vec3_length_squared first.
  void normalise() {
    const float inv = 1.0f / std::sqrt(x * x + y * y + z * z);
    x *= inv;
    y *= inv;
    z *= inv;
  }

  const float* data() const { return &x; }
};

static_assert(sizeof(Vec3) == 3 * sizeof(float), "Vec3 must be three packed floats");

inline Vec3& vec3_set(Vec3& dst, float x, float y, float z) {
  dst.x = x;
  dst.y = y;
  dst.z = z;
  return dst;
}

inline Vec3& vec3_add(Vec3& dst, const Vec3& a, const Vec3& b) {
  return vec3_set(dst, a.x + b.x, a.y + b.y, a.z + b.z);
}

inline Vec3& vec3_sub(Vec3& dst, const Vec3& a, const Vec3& b) {
  return vec3_set(dst, a.x - b.x, a.y - b.y, a.z - b.z);
}

inline Vec3& vec3_scale(Vec3& dst, float s, const Vec3& v) {
  return vec3_set(dst, s * v.x, s * v.y, s * v.z);
}

inline Vec3& vec3_scale(Vec3& dst, const Vec3& v, float s) { return vec3_scale(dst, s, v); }

// Three divisions rather than one reciprocal, so results match a per-component divide exactly.
inline Vec3& vec3_div(Vec3& dst, const Vec3& v, float s) { return vec3_set(dst, v.x / s, v.y / s, v.z / s); }

inline Vec3& vec3_cross(Vec3& dst, const Vec3& a, const Vec3& b) {
  return vec3_set(dst, a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline float vec3_dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Used to decide whether a vector may be normalised: exactly 0 only for the zero vector
// (or one whose squares all underflow).
inline float vec3_length_squared(const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
