// A headless 1024 x 768 GL context with the room built, the projection of the frame and a
// given camera loaded, for tests that draw the scene's passes and read buffers back.
#pragma once
#include <gtest/gtest.h>

#include "platform/offscreen_gl.h"
#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "render/renderer.h"
#include "scene/frame_passes.h"
#include "scene/frame_view.h"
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
    axes = load_frame_view(c.width, c.height, float(c.roll), float(c.pitch), float(c.yaw),
                           Vec3{float(c.position.x), float(c.position.y), float(c.position.z)});
  }

  void draw_frame(ShadowVolumeProbe probe = nullptr, void* user = nullptr) {
    clear_frame();
    draw_scene_passes(*renderer, quads, lights, coronaTexture, axes.right, axes.up, probe, user);
    gl.Finish();
  }

  OffscreenGL context;
  RegistryGuard registry;
  CameraAxes axes{};
  Renderer* renderer = nullptr;
  SceneMaps maps{-1, -1, -1, -1};
  int32_t coronaTexture = -1;
  PointerList<WallQuad> quads;
  PointerList<PointLight> lights;
};
