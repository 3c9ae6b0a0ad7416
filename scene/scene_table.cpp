// The scene table and the light paths.
#include "scene/scene_table.h"

#include <cmath>

namespace {
struct QuadRow {
  Vec3 a, b, c;
  bool wood;
};

// a, b, c per quad: corners a, b, b + c - a, c, normal (b - a) x (c - a). Both slabs face up,
// every wall faces into the room.
const QuadRow kQuads[8] = {
    {{-50, -200, 50}, {150, -200, 250}, {150, -200, -150}, true},          // lower slab, y = -200
    {{-150, -150, 150}, {150, -150, 150}, {-150, -150, -150}, true},       // upper slab, y = -150
    {{-512, -512, 512}, {512, -512, 512}, {-512, -512, -512}, false},      // floor
    {{-512, 512, 512}, {512, 512, 512}, {-512, -512, 512}, false},         // wall z = 512
    {{-512, 512, -512}, {512, 512, -512}, {-512, 512, 512}, false},        // ceiling
    {{512, 512, 512}, {512, 512, -512}, {512, -512, 512}, false},          // wall x = 512
    {{512, 512, -512}, {-512, 512, -512}, {512, -512, -512}, false},       // wall z = -512
    {{-512, 512, -512}, {-512, 512, 512}, {-512, -512, -512}, false},      // wall x = -512
};

constexpr float kWoodScale = 1.0f;
constexpr float kStoneScale = 3.0f;
constexpr float kLightRadius = 800.0f;
}  // namespace

void build_scene(PointerList<WallQuad>& quads, PointerList<PointLight>& lights, const SceneMaps& maps) {
  for (const QuadRow& row : kQuads) {
    if (row.wood)
      quads.append(new WallQuad(row.a, row.b, row.c, maps.woodColour, maps.woodBump, kWoodScale));
    else
      quads.append(new WallQuad(row.a, row.b, row.c, maps.stoneColour, maps.stoneBump, kStoneScale));
  }
  const float white[4] = {1, 1, 1, 1};
  const float red[4] = {1, 0, 0, 1};
  lights.append(new PointLight(Vec3{0, 0, 0}, white, kLightRadius));
  lights.append(new PointLight(Vec3{0, 0, 0}, red, kLightRadius));
}

// Light 0 circles the vertical axis at radius 250, bobbing between y = -100 and 0; light 1
// sweeps a Lissajous path. Both stay above both slabs, on the side their normals face.
void animate_lights(PointerList<PointLight>& lights, float elapsedTime) {
  const double t = elapsedTime;
  if (lights.count() > 0)
    lights[0]->position = Vec3{float(std::cos(t * 1e-5) * 250), float(std::sin(t * 3.24e-5) * 50 - 50),
                               float(std::sin(t * 1e-5) * 250)};
  if (lights.count() > 1)
    lights[1]->position = Vec3{float(std::sin(t * 2e-5) * 150), float(std::sin(t * 3.24e-5) * 150 + 50),
                               float(std::cos(t * 7.3e-6) * 350)};
}
