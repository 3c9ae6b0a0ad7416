// The extension registry: whole-word tests of the cached extension strings, and one walk over
// every extension row that sets its flag and looks up its entry points through the GL seam.
#include "gl/extensions.h"

#include <cstring>

#include "gl/gl_api.h"

GLExtensions gl_extensions = {};

namespace {

// Whether name occurs in list as a whole word: at the start or after a blank, and followed by a
// blank or the end. An occurrence inside a longer name moves the search on past it.
bool listed_as_word(const char* list, const char* name) {
  const size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
    bool starts = p == list || p[-1] == ' ';
    bool ends = p[length] == ' ' || p[length] == '\0';
    if (starts && ends) return true;
  }
  return false;
}

bool usable_name(const char* name) { return name && *name && !std::strchr(name, ' '); }

template <typename F>
F entry(const char* name) {
  return reinterpret_cast<F>(gl.GetProcAddress(name));
}

template <typename F>
void load(F& pointer, const char* name) {
  pointer = entry<F>(name);
}

}  // namespace

bool has_gl_extension(const char* name) {
  if (!usable_name(name)) return false;
  GLExtensions& x = gl_extensions;
  if (!x.glExtensionString) x.glExtensionString = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
  // Without a current context there is no string; it is fetched again at the next test.
  if (!x.glExtensionString) return false;
  return listed_as_word(x.glExtensionString, name);
}

bool has_wgl_extension(void* hdc, const char* name) {
  GLExtensions& x = gl_extensions;
  if (!x.WGL_EXT_extensions_string) return has_gl_extension(name);
  if (!usable_name(name)) return false;
  if (!x.wglExtensionString && x.wglGetExtensionsStringARB) x.wglExtensionString = x.wglGetExtensionsStringARB(hdc);
  // A listed extension-string extension whose entry point or string is missing answers from the
  // GL string, as a driver without it would.
  if (!x.wglExtensionString) return has_gl_extension(name);
  return listed_as_word(x.wglExtensionString, name);
}

void load_extensions(void* hdc) {
  GLExtensions& x = gl_extensions;
  // Taken from the GL string: it decides whether the WGL string can be fetched at all.
  x.WGL_EXT_extensions_string = has_gl_extension("WGL_EXT_extensions_string");
  if (x.WGL_EXT_extensions_string)
    x.wglGetExtensionsStringARB = gl.WindowSystemExtensions
                                      ? gl.WindowSystemExtensions
                                      : entry<PFNWGLGETEXTENSIONSSTRINGARBPROC>("wglGetExtensionsStringARB");
  x.ARB_multitexture = has_gl_extension("GL_ARB_multitexture");
  if (x.ARB_multitexture) {
    load(x.glActiveTextureARB, "glActiveTextureARB");
    load(x.glMultiTexCoord2fARB, "glMultiTexCoord2fARB");
    load(x.glMultiTexCoord2fvARB, "glMultiTexCoord2fvARB");
    load(x.glMultiTexCoord3fARB, "glMultiTexCoord3fARB");
    load(x.glMultiTexCoord3fvARB, "glMultiTexCoord3fvARB");
  }
  x.ARB_texture_cube_map = has_gl_extension("GL_ARB_texture_cube_map");
  x.ARB_texture_env_crossbar = has_gl_extension("GL_ARB_texture_env_crossbar");
  x.ARB_texture_env_add = has_gl_extension("GL_ARB_texture_env_add");
  x.EXT_texture_env_combine = has_gl_extension("GL_EXT_texture_env_combine") || has_gl_extension("GL_ARB_texture_env_combine");
  x.ARB_texture_env_dot3 = has_gl_extension("GL_ARB_texture_env_dot3");
  x.EXT_texture_env_dot3 = has_gl_extension("GL_EXT_texture_env_dot3");
  x.EXT_packed_pixels = has_gl_extension("GL_EXT_packed_pixels");
  x.EXT_texture_compression_s3tc = has_gl_extension("GL_EXT_texture_compression_s3tc");
  x.EXT_texture_edge_clamp = has_gl_extension("GL_EXT_texture_edge_clamp");
  x.EXT_texture_filter_anisotropic = has_gl_extension("GL_EXT_texture_filter_anisotropic");
  x.EXT_stencil_wrap = has_gl_extension("GL_EXT_stencil_wrap");
  x.ATI_texture_mirror_once = has_gl_extension("GL_ATI_texture_mirror_once");
  x.ATIX_texture_env_route = has_gl_extension("GL_ATIX_texture_env_route");
  x.ATIX_texture_env_combine3 = has_gl_extension("GL_ATIX_texture_env_combine3");
  x.NV_texture_env_combine4 = has_gl_extension("GL_NV_texture_env_combine4");
  x.SGIS_generate_mipmap = has_gl_extension("GL_SGIS_generate_mipmap");
  x.ATI_pn_triangles = has_gl_extension("GL_ATI_pn_triangles");
  if (x.ATI_pn_triangles) {
    load(x.glPNTrianglesiATI, "glPNTrianglesiATI");
    load(x.glPNTrianglesfATI, "glPNTrianglesfATI");
  }
  x.ATI_envmap_bumpmap = has_gl_extension("GL_ATI_envmap_bumpmap");
  if (x.ATI_envmap_bumpmap) {
    load(x.glTexBumpParameterivATI, "glTexBumpParameterivATI");
    load(x.glTexBumpParameterfvATI, "glTexBumpParameterfvATI");
    load(x.glGetTexBumpParameterivATI, "glGetTexBumpParameterivATI");
    load(x.glGetTexBumpParameterfvATI, "glGetTexBumpParameterfvATI");
  }
  x.ATI_vertex_array_object = has_gl_extension("GL_ATI_vertex_array_object");
  if (x.ATI_vertex_array_object) {
    load(x.glNewObjectBufferATI, "glNewObjectBufferATI");
    load(x.glIsObjectBufferATI, "glIsObjectBufferATI");
    load(x.glUpdateObjectBufferATI, "glUpdateObjectBufferATI");
    load(x.glGetObjectBufferfvATI, "glGetObjectBufferfvATI");
    load(x.glGetObjectBufferivATI, "glGetObjectBufferivATI");
    load(x.glDeleteObjectBufferATI, "glDeleteObjectBufferATI");
    load(x.glArrayObjectATI, "glArrayObjectATI");
    load(x.glGetArrayObjectfvATI, "glGetArrayObjectfvATI");
    load(x.glGetArrayObjectivATI, "glGetArrayObjectivATI");
    load(x.glVariantArrayObjectATI, "glVariantArrayObjectATI");
    load(x.glGetVariantArrayObjectfvATI, "glGetVariantArrayObjectfvATI");
    load(x.glGetVariantArrayObjectivATI, "glGetVariantArrayObjectivATI");
  }
  x.ATI_element_array = has_gl_extension("GL_ATI_element_array");
  if (x.ATI_element_array) {
    load(x.glElementPointerATI, "glElementPointerATI");
    load(x.glDrawElementArrayATI, "glDrawElementArrayATI");
    load(x.glDrawRangeElementArrayATI, "glDrawRangeElementArrayATI");
  }
  x.NV_vertex_array_range = has_gl_extension("GL_NV_vertex_array_range");
  if (x.NV_vertex_array_range) {
    load(x.glFlushVertexArrayRangeNV, "glFlushVertexArrayRangeNV");
    load(x.glVertexArrayRangeNV, "glVertexArrayRangeNV");
    load(x.wglAllocateMemoryNV, "wglAllocateMemoryNV");
    load(x.wglFreeMemoryNV, "wglFreeMemoryNV");
  }
  x.ATI_fragment_shader = has_gl_extension("GL_ATI_fragment_shader");
  if (x.ATI_fragment_shader) {
    load(x.glGenFragmentShadersATI, "glGenFragmentShadersATI");
    load(x.glBindFragmentShaderATI, "glBindFragmentShaderATI");
    load(x.glDeleteFragmentShaderATI, "glDeleteFragmentShaderATI");
    load(x.glBeginFragmentShaderATI, "glBeginFragmentShaderATI");
    load(x.glEndFragmentShaderATI, "glEndFragmentShaderATI");
    load(x.glPassTexCoordATI, "glPassTexCoordATI");
    load(x.glSampleMapATI, "glSampleMapATI");
    load(x.glColorFragmentOp1ATI, "glColorFragmentOp1ATI");
    load(x.glColorFragmentOp2ATI, "glColorFragmentOp2ATI");
    load(x.glColorFragmentOp3ATI, "glColorFragmentOp3ATI");
    load(x.glAlphaFragmentOp1ATI, "glAlphaFragmentOp1ATI");
    load(x.glAlphaFragmentOp2ATI, "glAlphaFragmentOp2ATI");
    load(x.glAlphaFragmentOp3ATI, "glAlphaFragmentOp3ATI");
    load(x.glSetFragmentShaderConstantATI, "glSetFragmentShaderConstantATI");
  }
  x.NV_register_combiners = has_gl_extension("GL_NV_register_combiners");
  if (x.NV_register_combiners) {
    load(x.glCombinerParameterfvNV, "glCombinerParameterfvNV");
    load(x.glCombinerParameterfNV, "glCombinerParameterfNV");
    load(x.glCombinerParameterivNV, "glCombinerParameterivNV");
    load(x.glCombinerParameteriNV, "glCombinerParameteriNV");
    load(x.glCombinerInputNV, "glCombinerInputNV");
    load(x.glCombinerOutputNV, "glCombinerOutputNV");
    load(x.glFinalCombinerInputNV, "glFinalCombinerInputNV");
    load(x.glGetCombinerInputParameterfvNV, "glGetCombinerInputParameterfvNV");
    load(x.glGetCombinerInputParameterivNV, "glGetCombinerInputParameterivNV");
    load(x.glGetCombinerOutputParameterfvNV, "glGetCombinerOutputParameterfvNV");
    load(x.glGetCombinerOutputParameterivNV, "glGetCombinerOutputParameterivNV");
    load(x.glGetFinalCombinerInputParameterfvNV, "glGetFinalCombinerInputParameterfvNV");
    load(x.glGetFinalCombinerInputParameterivNV, "glGetFinalCombinerInputParameterivNV");
  }
  x.ARB_vertex_blend = has_gl_extension("GL_ARB_vertex_blend");
  if (x.ARB_vertex_blend) {
    load(x.glWeightbvARB, "glWeightbvARB");
    load(x.glWeightsvARB, "glWeightsvARB");
    load(x.glWeightivARB, "glWeightivARB");
    load(x.glWeightfvARB, "glWeightfvARB");
    load(x.glWeightdvARB, "glWeightdvARB");
    load(x.glWeightubvARB, "glWeightubvARB");
    load(x.glWeightusvARB, "glWeightusvARB");
    load(x.glWeightuivARB, "glWeightuivARB");
    load(x.glWeightPointerARB, "glWeightPointerARB");
    load(x.glVertexBlendARB, "glVertexBlendARB");
  }
  x.ATI_vertex_streams = has_gl_extension("GL_ATI_vertex_streams");
  if (x.ATI_vertex_streams) {
    load(x.glClientActiveVertexStreamATI, "glClientActiveVertexStreamATI");
    load(x.glVertexBlendEnviATI, "glVertexBlendEnviATI");
    load(x.glVertexBlendEnvfATI, "glVertexBlendEnvfATI");
    load(x.glVertexStream2sATI, "glVertexStream2sATI");
    load(x.glVertexStream2svATI, "glVertexStream2svATI");
    load(x.glVertexStream2iATI, "glVertexStream2iATI");
    load(x.glVertexStream2ivATI, "glVertexStream2ivATI");
    load(x.glVertexStream2fATI, "glVertexStream2fATI");
    load(x.glVertexStream2fvATI, "glVertexStream2fvATI");
    load(x.glVertexStream2dATI, "glVertexStream2dATI");
    load(x.glVertexStream2dvATI, "glVertexStream2dvATI");
    load(x.glVertexStream3sATI, "glVertexStream3sATI");
    load(x.glVertexStream3svATI, "glVertexStream3svATI");
    load(x.glVertexStream3iATI, "glVertexStream3iATI");
    load(x.glVertexStream3ivATI, "glVertexStream3ivATI");
    load(x.glVertexStream3fATI, "glVertexStream3fATI");
    load(x.glVertexStream3fvATI, "glVertexStream3fvATI");
    load(x.glVertexStream3dATI, "glVertexStream3dATI");
    load(x.glVertexStream3dvATI, "glVertexStream3dvATI");
    load(x.glVertexStream4sATI, "glVertexStream4sATI");
    load(x.glVertexStream4svATI, "glVertexStream4svATI");
    load(x.glVertexStream4iATI, "glVertexStream4iATI");
    load(x.glVertexStream4ivATI, "glVertexStream4ivATI");
    load(x.glVertexStream4fATI, "glVertexStream4fATI");
    load(x.glVertexStream4fvATI, "glVertexStream4fvATI");
    load(x.glVertexStream4dATI, "glVertexStream4dATI");
    load(x.glVertexStream4dvATI, "glVertexStream4dvATI");
    load(x.glNormalStream3bATI, "glNormalStream3bATI");
    load(x.glNormalStream3bvATI, "glNormalStream3bvATI");
    load(x.glNormalStream3sATI, "glNormalStream3sATI");
    load(x.glNormalStream3svATI, "glNormalStream3svATI");
    load(x.glNormalStream3iATI, "glNormalStream3iATI");
    load(x.glNormalStream3ivATI, "glNormalStream3ivATI");
    load(x.glNormalStream3fATI, "glNormalStream3fATI");
    load(x.glNormalStream3fvATI, "glNormalStream3fvATI");
    load(x.glNormalStream3dATI, "glNormalStream3dATI");
    load(x.glNormalStream3dvATI, "glNormalStream3dvATI");
  }
  x.EXT_vertex_shader = has_gl_extension("GL_EXT_vertex_shader");
  if (x.EXT_vertex_shader) {
    load(x.glBeginVertexShaderEXT, "glBeginVertexShaderEXT");
    load(x.glEndVertexShaderEXT, "glEndVertexShaderEXT");
    load(x.glBindVertexShaderEXT, "glBindVertexShaderEXT");
    load(x.glGenVertexShadersEXT, "glGenVertexShadersEXT");
    load(x.glDeleteVertexShaderEXT, "glDeleteVertexShaderEXT");
    load(x.glShaderOp1EXT, "glShaderOp1EXT");
    load(x.glShaderOp2EXT, "glShaderOp2EXT");
    load(x.glShaderOp3EXT, "glShaderOp3EXT");
    load(x.glSwizzleEXT, "glSwizzleEXT");
    load(x.glWriteMaskEXT, "glWriteMaskEXT");
    load(x.glInsertComponentEXT, "glInsertComponentEXT");
    load(x.glExtractComponentEXT, "glExtractComponentEXT");
    load(x.glGenSymbolsEXT, "glGenSymbolsEXT");
    load(x.glSetInvariantEXT, "glSetInvariantEXT");
    load(x.glSetLocalConstantEXT, "glSetLocalConstantEXT");
    load(x.glVariantbvEXT, "glVariantbvEXT");
    load(x.glVariantsvEXT, "glVariantsvEXT");
    load(x.glVariantivEXT, "glVariantivEXT");
    load(x.glVariantfvEXT, "glVariantfvEXT");
    load(x.glVariantdvEXT, "glVariantdvEXT");
    load(x.glVariantubvEXT, "glVariantubvEXT");
    load(x.glVariantusvEXT, "glVariantusvEXT");
    load(x.glVariantuivEXT, "glVariantuivEXT");
    load(x.glVariantPointerEXT, "glVariantPointerEXT");
    load(x.glEnableVariantClientStateEXT, "glEnableVariantClientStateEXT");
    load(x.glDisableVariantClientStateEXT, "glDisableVariantClientStateEXT");
    load(x.glBindLightParameterEXT, "glBindLightParameterEXT");
    load(x.glBindMaterialParameterEXT, "glBindMaterialParameterEXT");
    load(x.glBindTexGenParameterEXT, "glBindTexGenParameterEXT");
    load(x.glBindTextureUnitParameterEXT, "glBindTextureUnitParameterEXT");
    load(x.glBindParameterEXT, "glBindParameterEXT");
    load(x.glIsVariantEnabledEXT, "glIsVariantEnabledEXT");
    load(x.glGetVariantBooleanvEXT, "glGetVariantBooleanvEXT");
    load(x.glGetVariantIntegervEXT, "glGetVariantIntegervEXT");
    load(x.glGetVariantFloatvEXT, "glGetVariantFloatvEXT");
    load(x.glGetVariantPointervEXT, "glGetVariantPointervEXT");
    load(x.glGetInvariantBooleanvEXT, "glGetInvariantBooleanvEXT");
    load(x.glGetInvariantIntegervEXT, "glGetInvariantIntegervEXT");
    load(x.glGetInvariantFloatvEXT, "glGetInvariantFloatvEXT");
    load(x.glGetLocalConstantBooleanvEXT, "glGetLocalConstantBooleanvEXT");
    load(x.glGetLocalConstantIntegervEXT, "glGetLocalConstantIntegervEXT");
    load(x.glGetLocalConstantFloatvEXT, "glGetLocalConstantFloatvEXT");
  }
  x.EXT_compiled_vertex_array = has_gl_extension("GL_EXT_compiled_vertex_array");
  if (x.EXT_compiled_vertex_array) {
    load(x.glLockArraysEXT, "glLockArraysEXT");
    load(x.glUnlockArraysEXT, "glUnlockArraysEXT");
  }
  // A driver that does not list the extension may still offer the OpenGL 1.2 entry point.
  if (has_gl_extension("GL_EXT_texture3D")) {
    x.EXT_texture3D = true;
    load(x.glTexImage3DEXT, "glTexImage3DEXT");
  } else {
    load(x.glTexImage3DEXT, "glTexImage3D");
    x.EXT_texture3D = x.glTexImage3DEXT != nullptr;
  }
  x.WGL_EXT_swap_control = has_gl_extension("WGL_EXT_swap_control");
  if (x.WGL_EXT_swap_control) {
    load(x.wglSwapIntervalEXT, "wglSwapIntervalEXT");
  }
  x.ARB_texture_compression = has_gl_extension("GL_ARB_texture_compression");
  if (x.ARB_texture_compression) {
    load(x.glCompressedTexImage1DARB, "glCompressedTexImage1DARB");
    load(x.glCompressedTexImage2DARB, "glCompressedTexImage2DARB");
    load(x.glCompressedTexImage3DARB, "glCompressedTexImage3DARB");
    load(x.glCompressedTexSubImage1DARB, "glCompressedTexSubImage1DARB");
    load(x.glCompressedTexSubImage2DARB, "glCompressedTexSubImage2DARB");
    load(x.glCompressedTexSubImage3DARB, "glCompressedTexSubImage3DARB");
    load(x.glGetCompressedTexImageARB, "glGetCompressedTexImageARB");
  }
  x.EXT_blend_func_separate = has_gl_extension("GL_EXT_blend_func_separate");
  if (x.EXT_blend_func_separate) {
    load(x.glBlendFuncSeparateEXT, "glBlendFuncSeparateEXT");
  }
  x.EXT_blend_minmax = has_gl_extension("GL_EXT_blend_minmax");
  x.EXT_blend_subtract = has_gl_extension("GL_EXT_blend_subtract");
  // One entry point serves both blend-equation extensions.
  if (x.EXT_blend_minmax || x.EXT_blend_subtract) load(x.glBlendEquationEXT, "glBlendEquationEXT");
  x.WGL_ARB_pixel_format = has_wgl_extension(hdc, "WGL_ARB_pixel_format");
  if (x.WGL_ARB_pixel_format) {
    load(x.wglGetPixelFormatAttribivARB, "wglGetPixelFormatAttribivARB");
    load(x.wglGetPixelFormatAttribfvARB, "wglGetPixelFormatAttribfvARB");
    load(x.wglChoosePixelFormatARB, "wglChoosePixelFormatARB");
  }
  x.WGL_ARB_pbuffer = has_wgl_extension(hdc, "WGL_ARB_pbuffer");
  if (x.WGL_ARB_pbuffer) {
    load(x.wglCreatePbufferARB, "wglCreatePbufferARB");
    load(x.wglGetPbufferDCARB, "wglGetPbufferDCARB");
    load(x.wglReleasePbufferDCARB, "wglReleasePbufferDCARB");
    load(x.wglDestroyPbufferARB, "wglDestroyPbufferARB");
    load(x.wglQueryPbufferARB, "wglQueryPbufferARB");
  }
  x.WGL_ARB_make_current_read = has_wgl_extension(hdc, "WGL_ARB_make_current_read");
  if (x.WGL_ARB_make_current_read) {
    load(x.wglMakeContextCurrentARB, "wglMakeContextCurrentARB");
    load(x.wglGetCurrentReadDCARB, "wglGetCurrentReadDCARB");
  }
  x.WGL_ARB_render_texture = has_wgl_extension(hdc, "WGL_ARB_render_texture");
  if (x.WGL_ARB_render_texture) {
    load(x.wglBindTexImageARB, "wglBindTexImageARB");
    load(x.wglReleaseTexImageARB, "wglReleaseTexImageARB");
    load(x.wglSetPbufferAttribARB, "wglSetPbufferAttribARB");
  }
}

bool multitexture_usable() {
  const GLExtensions& x = gl_extensions;
  return x.ARB_multitexture && x.glActiveTextureARB && x.glMultiTexCoord2fARB && x.glMultiTexCoord3fARB;
}

bool texture_3d_usable() { return gl_extensions.EXT_texture3D && gl_extensions.glTexImage3DEXT; }

bool texture_compression_usable() {
  const GLExtensions& x = gl_extensions;
  return x.ARB_texture_compression && x.EXT_texture_compression_s3tc && x.glCompressedTexImage2DARB;
}
