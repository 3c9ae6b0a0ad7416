// The Renderer: the render state cache (textures per unit, texture environments, blending) and
// the texture registry that owns every texture of the run. Needs the GL context current and the
// extension registry loaded (gl/extensions.h); all GL goes through the seam (gl/gl_api.h).
//
// A pass states its whole texture and blend set-up, then applies it:
//
//   renderer->setTextures(0, bumpTexture);
//   renderer->setTexEnvModes(ENV_DOT3_UNITS, ENV_COMBINE_MODULATE);
//   renderer->apply();   // GL calls only where the state differs; then every request is reset
//
// Whatever is not requested before an apply is switched off by it: an apply with no requests
// leaves every unit without a texture, every environment untouched and blending off.
#pragma once
#include <cstdint>
#include <vector>

class Texture;

// The environment set-up of one texture unit; 0 ends a list of modes.
using TexEnvMode = int32_t;
constexpr TexEnvMode ENV_MODULATE = 1;             // plain modulate, the default request
constexpr TexEnvMode ENV_COMBINE_MODULATE = 2;     // previous stage times primary colour
constexpr TexEnvMode ENV_REPLACE = 3;              // plain replace
constexpr TexEnvMode ENV_ADD = 4;                  // plain add
constexpr TexEnvMode ENV_COMBINE_INTERPOLATE = 5;  // previous to texture, weighted by primary colour
constexpr TexEnvMode ENV_DOT3_PREVIOUS = 6;        // DOT3 (RGBA) of previous stage and texture
constexpr TexEnvMode ENV_DOT3_UNITS = 7;           // DOT3 (RGBA) of this unit's and the next unit's texture

class Renderer {
 public:
  // Counts the texture units (1 without usable multitexturing: gl/extensions.h) and mirrors
  // GL's initial state.
  Renderer();
  // Destroys every registered texture; calls no GL (releaseTextures frees the GL names first).
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Requests. A texture index is a registry position, -1 for none; an index that names no
  // registered texture is not a request: it is ignored and the call answers false.
  bool setTexture(int32_t index);
  // Unit 0 and unit 1. With a single unit the second request is ignored (false).
  bool setTextures(int32_t unit0, int32_t unit1);
  // Modes for units 0, 1, 2, ... up to the first 0 or the unit count; later units keep
  // ENV_MODULATE. A mode is used only on a unit that also has a texture requested.
  bool setTexEnvModes(TexEnvMode unit0, TexEnvMode unit1 = 0, TexEnvMode unit2 = 0, TexEnvMode unit3 = 0,
                      TexEnvMode unit4 = 0, TexEnvMode unit5 = 0, TexEnvMode unit6 = 0,
                      TexEnvMode unit7 = 0);
  // GL blend factors; a source factor of -1 asks for blending off.
  bool setBlend(int32_t source, int32_t destination);
  // Brings GL in line with the requests, then resets them.
  bool apply();
  void resetPending();
  // Makes a unit active, calling GL only when it is not the active one already.
  void selectUnit(int32_t unit);

  // Registry. addTexture loads an image file into a Texture2D: its index, or -1 when the file
  // cannot be read (nothing is registered then).
  int32_t addTexture(const char* fileName);
  int32_t appendTexture(Texture* texture);  // takes ownership; answers the new last index
  void addLightVolume(int32_t size);        // the normalisation and attenuation volume
  // Replaces the height map at index by its normal map; false when the index names no 2D
  // texture or the conversion is refused. Before uploadTextures only.
  bool convertToNormalMap(int32_t index);
  // Minification filter for the texture's upload (magnification becomes GL_LINEAR); answers
  // the filter, or -1 when the index names no texture.
  int32_t setTextureMinFilter(int32_t index, int32_t filter);
  bool uploadTextures();
  // Takes every texture off its unit, then deletes every GL texture name.
  bool releaseTextures();

  Texture* texture(int32_t index) const;  // null when the index names no texture
  int32_t textureCount() const { return int32_t(textures.size()); }

  // The cache's record. current* is what GL holds, pending* what the next apply asks for.
  std::vector<Texture*> textures;  // owning; a texture index is a position here
  int32_t unitCount;
  int32_t activeUnit;
  std::vector<int32_t> currentTexture;
  std::vector<int32_t> pendingTexture;
  std::vector<TexEnvMode> currentEnvMode;
  std::vector<TexEnvMode> pendingEnvMode;
  int32_t pendingBlendSrc;
  int32_t pendingBlendDst;
  int32_t currentBlendSrc;
  int32_t currentBlendDst;

 private:
  void applyEnvMode(int32_t unit, TexEnvMode mode);
  int32_t store(Texture* texture);
};
