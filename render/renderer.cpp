// The Renderer's state cache (request, compare, apply) and its texture registry. It relies on
// being the only code that changes the texture units, their environments and blending once the
// first apply has run; texture uploads bind on the active unit and come before that.
#include "render/renderer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>

#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "texture/texture.h"

// Turns a pass's requests into as few GL calls as possible: the setters write only the pending
// arrays, and apply compares those with the current arrays unit by unit, issues what differs and
// records it. Both sets are sized to unitCount and start out equal, so a first apply without
// requests calls no GL. Texture indices are positions in textures, so a slot recorded in
// currentTexture has to keep its object until that unit is switched off. GL calls that act on a
// unit follow selectUnit, because GL applies them to the active one.
Renderer::Renderer() {
  unitCount = 1;
  if (multitexture_usable()) {
    GLint units = 1;
    gl.GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    // A driver answering nonsense still leaves unit 0, which every GL has.
    unitCount = units > 0 ? int32_t(units) : 1;
  }
  activeUnit = 0;
  currentTexture.assign(std::size_t(unitCount), -1);
  pendingTexture.assign(std::size_t(unitCount), -1);
  currentEnvMode.assign(std::size_t(unitCount), ENV_MODULATE);
  pendingEnvMode.assign(std::size_t(unitCount), ENV_MODULATE);
  resetPending();
  currentBlendSrc = -1;
  currentBlendDst = -1;
}

Renderer::~Renderer() {
  for (Texture* t : textures) delete t;
}

// An empty slot inside the range answers null too, so callers need one test for both cases.
Texture* Renderer::texture(int32_t index) const {
  if (index < 0 || index >= int32_t(textures.size())) return nullptr;
  return textures[std::size_t(index)];
}

bool Renderer::setTexture(int32_t index) {
  if (index != -1 && !texture(index)) return false;
  pendingTexture[0] = index;
  return true;
}

bool Renderer::setTextures(int32_t unit0, int32_t unit1) {
  // Unit 0's request stands even when unit 1's is refused: with three textures, (0, 9) records 0
  // for unit 0 and answers false.
  bool ok = setTexture(unit0);
  if (unitCount < 2 || (unit1 != -1 && !texture(unit1))) return false;
  pendingTexture[1] = unit1;
  return ok;
}

bool Renderer::setTexEnvModes(TexEnvMode unit0, TexEnvMode unit1, TexEnvMode unit2, TexEnvMode unit3,
                              TexEnvMode unit4, TexEnvMode unit5, TexEnvMode unit6, TexEnvMode unit7) {
  const TexEnvMode modes[8] = {unit0, unit1, unit2, unit3, unit4, unit5, unit6, unit7};
  // The lighting pass's 7, 2, 0, ... writes units 0 and 1 and stops; with a single unit only the 7
  // is taken.
  for (int32_t unit = 0; unit < 8 && unit < unitCount && modes[unit] != 0; ++unit)
    pendingEnvMode[std::size_t(unit)] = modes[unit];
  return true;
}

bool Renderer::setBlend(int32_t source, int32_t destination) {
  pendingBlendSrc = source;
  pendingBlendDst = destination;
  return true;
}

void Renderer::resetPending() {
  for (int32_t unit = 0; unit < unitCount; ++unit) {
    pendingTexture[std::size_t(unit)] = -1;
    pendingEnvMode[std::size_t(unit)] = ENV_MODULATE;
  }
  pendingBlendSrc = -1;
  pendingBlendDst = -1;
}

void Renderer::selectUnit(int32_t unit) {
  // More than one unit is counted only where glActiveTextureARB was found.
  if (unit == activeUnit || unit < 0 || unit >= unitCount) return;
  gl_extensions.glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
  activeUnit = unit;
}

// Works on the active unit, so apply selects it first; the unit argument only names texture
// sources in ENV_DOT3_UNITS.
void Renderer::applyEnvMode(int32_t unit, TexEnvMode mode) {
  auto env = [](GLenum parameter, GLint value) { gl.TexEnvi(GL_TEXTURE_ENV, parameter, value); };
  switch (mode) {
    case ENV_MODULATE:
      env(GL_TEXTURE_ENV_MODE, GL_MODULATE);
      break;
    case ENV_COMBINE_MODULATE:
      // Combiner sources, operands and scale persist in the unit across mode changes, so each
      // combine case sets all the RGB ones it uses.
      env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
      env(GL_COMBINE_RGB_ARB, GL_MODULATE);
      // The unit's own texture is no source here, yet one must be enabled or GL skips the stage;
      // the lighting pass's bump texture on unit 1 does that.
      env(GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
      env(GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
      env(GL_SOURCE1_RGB_ARB, GL_PRIMARY_COLOR_ARB);
      env(GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
      env(GL_RGB_SCALE_ARB, 1);
      break;
    case ENV_REPLACE:
      env(GL_TEXTURE_ENV_MODE, GL_REPLACE);
      break;
    case ENV_ADD:
      env(GL_TEXTURE_ENV_MODE, GL_ADD);
      break;
    case ENV_COMBINE_INTERPOLATE:
      // The primary colour's RGB, not its alpha, weighs previous against texture.
      env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
      // Result is source0 * source2 + source1 * (1 - source2): a primary component of 0.25 gives a
      // quarter previous and three quarters texture.
      env(GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB);
      env(GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
      env(GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
      env(GL_SOURCE1_RGB_ARB, GL_TEXTURE);
      env(GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
      env(GL_SOURCE2_RGB_ARB, GL_PRIMARY_COLOR_ARB);
      env(GL_OPERAND2_RGB_ARB, GL_SRC_COLOR);
      env(GL_RGB_SCALE_ARB, 1);
      break;
    case ENV_DOT3_PREVIOUS:
      env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
      // DOT3 takes 0.5 as zero and scales by 4: two inputs of (1, 0.5, 0.5) give 4 * 0.5 * 0.5 =
      // 1, written to alpha as well.
      env(GL_COMBINE_RGB_ARB, GL_DOT3_RGBA_ARB);
      env(GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
      env(GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
      env(GL_SOURCE1_RGB_ARB, GL_TEXTURE);
      env(GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
      env(GL_RGB_SCALE_ARB, 1);
      break;
    case ENV_DOT3_UNITS:
      // Texture units as combiner sources (crossbar or combine4): the light vector in this
      // unit's texture against the normal in the next unit's.
      env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
      env(GL_COMBINE_RGB_ARB, GL_DOT3_RGBA_ARB);
      env(GL_SOURCE0_RGB_ARB, GLint(GL_TEXTURE0_ARB + unit));
      env(GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
      env(GL_SOURCE1_RGB_ARB, GLint(GL_TEXTURE0_ARB + unit + 1));
      env(GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
      env(GL_RGB_SCALE_ARB, 1);
      break;
    default:
      break;  // recorded as current, but no GL set-up belongs to it
  }
}

bool Renderer::apply() {
  for (int32_t unit = 0; unit < unitCount; ++unit) {
    const std::size_t u = std::size_t(unit);
    const int32_t want = pendingTexture[u], have = currentTexture[u];
    if (want != -1) {
      // Needed even when the texture stays the same, since the environment may still change below.
      selectUnit(unit);
      if (have != want) {
        Texture* next = textures[std::size_t(want)];
        if (have == -1) {
          gl.Enable(next->target);
        } else {
          Texture* previous = textures[std::size_t(have)];
          previous->unbind();
          // With a 2D and a 3D target both enabled GL samples the 3D one, so the old target must
          // go off when the kind changes.
          if (previous->target != next->target) {
            gl.Disable(previous->target);
            gl.Enable(next->target);
          }
        }
        next->bind();  // a texture without a GL name stays recorded and its target enabled
        currentTexture[u] = want;
      }
      // Compared only on textured units. After lighting, the decal pass switches unit 1 off but
      // leaves its mode 2 recorded, so the next lighting pass need not set it again.
      if (pendingEnvMode[u] != currentEnvMode[u]) {
        applyEnvMode(unit, pendingEnvMode[u]);
        currentEnvMode[u] = pendingEnvMode[u];
      }
    } else if (have != -1) {
      selectUnit(unit);
      Texture* previous = textures[std::size_t(have)];
      previous->unbind();
      gl.Disable(previous->target);
      currentTexture[u] = -1;
    }
  }

  // GL blend factors are never negative, so -1 cannot be mistaken for one.
  if (pendingBlendSrc != currentBlendSrc || pendingBlendDst != currentBlendDst) {
    if (pendingBlendSrc == -1) {
      gl.Disable(GL_BLEND);
    } else {
      gl.BlendFunc(GLenum(pendingBlendSrc), GLenum(pendingBlendDst));
      gl.Enable(GL_BLEND);
    }
    currentBlendSrc = pendingBlendSrc;
    currentBlendDst = pendingBlendDst;
  }

  resetPending();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Texture registry

int32_t Renderer::store(Texture* texture) {
  // Reuses the first empty slot, so the answered index need not be the last one.
  for (std::size_t i = 0; i < textures.size(); ++i)
    if (!textures[i]) {
      textures[i] = texture;
      return int32_t(i);
    }
  return appendTexture(texture);
}

int32_t Renderer::appendTexture(Texture* texture) {
  textures.push_back(texture);
  return int32_t(textures.size() - 1);
}

int32_t Renderer::addTexture(const char* fileName) {
  Texture2D* texture = new Texture2D();
  if (!texture->loadFromFile(fileName)) {
    delete texture;
    return -1;
  }
  return store(texture);
}

void Renderer::addLightVolume(int32_t size) {
  Texture3D* volume = new Texture3D();
  // No index is answered; the lighting pass expects the volume at 0, so this must be the first
  // registration.
  volume->buildLightVolume(size < 0 ? 0u : uint32_t(size));  // the volume refuses a size of 0
  store(volume);
}

bool Renderer::convertToNormalMap(int32_t index) {
  // The cast passes null through, so a bad index and a texture of another kind both answer false.
  Texture2D* t = dynamic_cast<Texture2D*>(texture(index));
  return t && t->makeNormalMap();
}

int32_t Renderer::setTextureMinFilter(int32_t index, int32_t filter) {
  Texture* t = texture(index);
  if (!t) return -1;
  return t->setMinFilter(filter);
}

bool Renderer::uploadTextures() {
  const std::size_t count = textures.size();
  // An upload after an apply could replace a binding currentTexture still records, and the next
  // apply would skip the rebind.
  for (std::size_t i = 0; i < count; ++i)
    if (textures[i]) textures[i]->upload();
  return true;
}

bool Renderer::releaseTextures() {
  for (int32_t unit = 0; unit < unitCount; ++unit) {
    const int32_t have = currentTexture[std::size_t(unit)];
    if (have == -1) continue;
    selectUnit(unit);
    Texture* t = textures[std::size_t(have)];
    t->unbind();
    gl.Disable(t->target);
    // Clearing the record makes a later apply bind again; the objects stay registered, so indices
    // remain valid.
    currentTexture[std::size_t(unit)] = -1;
  }
  for (Texture* t : textures)
    if (t) t->release();
  return true;
}
