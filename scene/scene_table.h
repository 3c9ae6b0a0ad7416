// The room: the eight quads and two lights the start-up builds, and the lights' paths.
#pragma once
#include <cstdint>

#include "core/pointer_list.h"
#include "scene/wall_quad.h"

// Texture indices the quads are built with (-1 where a map failed to load).
struct SceneMaps {
  int32_t stoneColour;
  int32_t stoneBump;
  int32_t woodColour;
  int32_t woodBump;
};

// Appends the two wooden slabs (the only shadow casters, so they come first), the six stone
// walls, then the white and the red light. The lists own what is appended.
void build_scene(PointerList<WallQuad>& quads, PointerList<PointLight>& lights, const SceneMaps& maps);

// Moves lights 0 and 1 to where they stand at time T (10-microsecond units).
void animate_lights(PointerList<PointLight>& lights, float elapsedTime);
