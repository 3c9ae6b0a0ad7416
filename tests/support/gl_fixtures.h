// Shared set-ups for the texture tests: a recorded driver with a chosen extension list, and the
// real headless Mesa context with the registry loaded from it.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/offscreen_gl.h"
#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "support/gl_recorder.h"
#include "support/registry_guard.h"

using Bytes = std::vector<uint8_t>;

constexpr const char* kFullDriver =
    "GL_ARB_multitexture GL_ARB_texture_compression GL_EXT_texture_compression_s3tc GL_EXT_texture3D "
    "GL_ARB_texture_env_combine GL_ARB_texture_env_dot3 GL_EXT_texture_edge_clamp";
constexpr const char* kNoS3tcDriver =
    "GL_ARB_multitexture GL_ARB_texture_compression GL_EXT_texture3D GL_ARB_texture_env_combine";

// The registry loaded from a recorded driver; the log starts empty.
class Recorded {
 public:
  explicit Recorded(const char* extensions = kFullDriver, std::vector<const char*> missing = {}) {
    rec.setExtensions(extensions);
    for (const char* name : missing) rec.withoutEntryPoint(name);
    load_extensions(nullptr);
    rec.clear();
  }
  RegistryGuard registry;
  GLRecorder rec;
};

// One headless context for the whole test program, with the registry loaded from it.
class MesaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!context()) {
      context().reset(new OffscreenGL);
      if (!context()->create()) context().reset();
    }
  }
  void SetUp() override {
    ASSERT_TRUE(context()) << "no headless GL context";
    load_extensions(nullptr);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
  }
  void TearDown() override {
    glDeleteTextures(1, &name);
  }
  static std::unique_ptr<OffscreenGL>& context() {
    static std::unique_ptr<OffscreenGL> c;
    return c;
  }
  GLint level_parameter(GLint level, GLenum pname, GLenum target = GL_TEXTURE_2D) {
    GLint v = -1;
    glGetTexLevelParameteriv(target, level, pname, &v);
    return v;
  }
  Bytes level_bytes(GLint level, GLenum format, int components, GLenum target = GL_TEXTURE_2D) {
    GLint w = level_parameter(level, GL_TEXTURE_WIDTH, target), h = level_parameter(level, GL_TEXTURE_HEIGHT, target);
    GLint d = target == GL_TEXTURE_3D ? level_parameter(level, GL_TEXTURE_DEPTH, target) : 1;
    Bytes out(size_t(w) * h * d * components);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, level, format, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  RegistryGuard registry;
  GLuint name = 0;
};

inline uint8_t* heap_copy(const Bytes& b) {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(b.empty() ? 1 : b.size()));
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  return p;
}

// A w x h image of c components with a pattern that differs in every byte.
inline Bytes pattern(uint32_t w, uint32_t h, uint32_t c) {
  Bytes b(size_t(w) * h * c);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + i / 13);
  return b;
}
