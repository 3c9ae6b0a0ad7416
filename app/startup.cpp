// The start-up and shut-down sequences of MainFrame. Start-up runs inside WM_CREATE with the GL
// context current; shut-down is the first step of WM_CLOSE, before the context goes.
#include "app/startup.h"

#include <chrono>
#include <string>

#include "app/frame_timing.h"
#include "app/main_frame.h"
#include "app/texture_files.h"
#include "gl/extensions.h"
#include "render/renderer.h"
#include "scene/scene_table.h"

StartupTimes startup_times;

namespace {

// Size of the normalisation and attenuation volume; registered first, so it is texture 0.
constexpr int32_t kLightVolumeSize = 64;

// Times the start-up's steps one after the other.
class StepClock {
 public:
  // The seconds since the clock was made or last measured; the next step starts now.
  double measureStep() {
    auto now = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return s;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The height map at index becomes a normal map with a mipmap chain. A map that failed to load
// (-1) has nothing to convert; its quads draw without one.
void make_normal_map(Renderer& renderer, int32_t index) {
  if (index < 0) return;
  renderer.setTextureMinFilter(index, GL_LINEAR_MIPMAP_NEAREST);
  renderer.convertToNormalMap(index);
}

std::string missing_text;

}  // namespace

const char* missing_extensions_text() {
  // The registry answers for each feature whether it is listed and, where the frame calls entry
  // points of it, whether those were found: a driver lacking one is refused here, so that the
  // Renderer and the passes can call them without a test.
  std::string list;
  const GLExtensions& e = gl_extensions;
  if (!multitexture_usable()) list += "GL_ARB_multitexture\n";
  if (!e.ARB_texture_env_dot3) list += "GL_ARB_texture_env_dot3\n";
  if (!e.EXT_texture_env_combine) list += "GL_ARB_texture_env_combine\n";
  if (!e.EXT_texture_edge_clamp) list += "GL_EXT_texture_edge_clamp\n";
  if (!texture_3d_usable()) list += "GL_EXT_texture3D\n";
  if (!e.ARB_texture_env_crossbar && !e.NV_texture_env_combine4)
    list += "GL_ARB_texture_env_crossbar/GL_NV_texture_env_combine4\n";
  missing_text.clear();
  if (!list.empty())
    missing_text = "The following required OpenGL extensions isn't supported by the graphic card and driver "
                   "you're using:\n\n" +
                   list + "\nThis application will now exit.";
  return missing_text.c_str();
}

int MainFrame::startUp() {
  startup_times = StartupTimes{};
  StepClock clock;
  clockRate = calibrate_clock();
  startup_times.calibration = clock.measureStep();

  load_extensions(deviceContext);
  const char* missing = missing_extensions_text();
  startup_times.extensions = clock.measureStep();
  if (*missing) {
    platform_message_box(GetSafeHwnd(), missing, "Missing extensions", MB_OK);
    renderer = nullptr;
    platform_set_exit_status(1);  // the program could not do its work
    PostMessage(WM_CLOSE);
    return 0;
  }

  texture_problems.clear();
  renderer = new Renderer();
  renderer->addLightVolume(kLightVolumeSize);
  startup_times.lightVolume = clock.measureStep();

  fontTexture = add_texture_file(*renderer, "Font.png");
  coronaTexture = add_texture_file(*renderer, "Corona2.png");
  SceneMaps maps;
  maps.stoneColour = add_texture_file(*renderer, "Fieldstone.dds");
  maps.stoneBump = add_texture_file(*renderer, "FieldstoneBump.png");
  double loading = clock.measureStep();
  make_normal_map(*renderer, maps.stoneBump);
  double normals = clock.measureStep();
  maps.woodColour = add_texture_file(*renderer, "wood.dds");
  maps.woodBump = add_texture_file(*renderer, "WoodBump.png");
  loading += clock.measureStep();
  make_normal_map(*renderer, maps.woodBump);
  normals += clock.measureStep();
  report_texture_problems(GetSafeHwnd());
  clock.measureStep();  // the time a message box was up is no step's
  startup_times.textureLoading = loading;
  startup_times.normalMaps = normals;

  renderer->uploadTextures();
  startup_times.uploads = clock.measureStep();

  build_scene(quads, lights, maps);
  startup_times.scene = clock.measureStep();
  return 0;
}

void MainFrame::shutDown() {
  // The counts stay; the lists' storage goes with the MainFrame.
  for (WallQuad* quad : quads) delete quad;
  for (PointLight* light : lights) delete light;
  if (renderer) {
    renderer->releaseTextures();
    delete renderer;
    renderer = nullptr;
  }
}
