// A headless 1024 x 768 GL context with the room built, the projection of the frame and a
// given camera loaded, for tests that draw the scene's passes and read buffers back.
#pragma once
#include <GL/glu.h>
#include <gtest/gtest.h>

#include "platform/offscreen_gl.h"
#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "render/renderer.h"
#include "scene/frame_passes.h"
#include "scene/scene_table.h"
#include "support/scene_reference.h"
#include "support/registry_guard.h"

class SceneGL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(set_up_gl());
    build_scene(quads, lights, maps);
  }
  // The context, the registry and an empty Renderer, for tests that build a scene of their own.
  void set_up_gl() {
    ASSERT_TRUE(context.create(1024, 768));
    load_extensions(nullptr);
    renderer = new Renderer();
  }
  void TearDown() override {
    for (WallQuad* q : quads) delete q;
    for (PointLight* l : lights) delete l;
    if (renderer) {
      renderer->releaseTextures();
      delete renderer;
    }
  }

  // The frame's projection and view for a camera, as renderFrame loads them.
  void load_view(const ref::Camera& c) {
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gluPerspective(75.0, float(c.width) / float(c.height), 1.0, 32000.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.Rotatef(float(c.roll), 0, 0, 1);
    gl.Rotatef(float(c.pitch), 1, 0, 0);
    gl.Rotatef(float(c.yaw), 0, 1, 0);
    gl.Scalef(1, 1, -1);
    gl.Translatef(-float(c.position.x), -float(c.position.y), -float(c.position.z));
  }

  // The camera's right and up axes: the first two rows of the loaded modelview.
  void camera_axes(Vec3& right, Vec3& up) {
    float m[16];
    gl.GetFloatv(GL_MODELVIEW_MATRIX, m);
    right = Vec3{m[0], m[4], m[8]};
    up = Vec3{m[1], m[5], m[9]};
  }

  void draw_frame(ShadowVolumeProbe probe = nullptr, void* user = nullptr) {
    Vec3 right, up;
    camera_axes(right, up);
    clear_frame();
    draw_scene_passes(*renderer, quads, lights, coronaTexture, right, up, probe, user);
    gl.Finish();
  }

  OffscreenGL context;
  RegistryGuard registry;
  Renderer* renderer = nullptr;
  SceneMaps maps{-1, -1, -1, -1};
  int32_t coronaTexture = -1;
  PointerList<WallQuad> quads;
  PointerList<PointLight> lights;
};
