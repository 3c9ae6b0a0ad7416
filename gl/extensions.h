// The extension registry: which GL and WGL extensions the driver lists, and their entry points.
// load_extensions fills it once, with the GL context current; afterwards it is read-only.
//
//   load_extensions(hdc);
//   if (multitexture_usable()) gl_extensions.glActiveTextureARB(GL_TEXTURE1_ARB);
//
// A flag says only that the name is listed; an entry point the driver does not export stays null
// with its flag true. Whether a feature can be used is answered here and nowhere else:
// multitexture_usable, texture_3d_usable and texture_compression_usable require the flag and
// every entry point of it that the system calls. The start-up check refuses a driver on which
// multitexturing or 3D textures are not usable, so the Renderer and the passes call those entry
// points without testing them; compressed uploads ask texture_compression_usable each time and
// decode in software without it.
//
// Entry points are looked up through gl.GetProcAddress (gl/gl_api.h: the platform layer's
// platform_gl_proc_address, or the test recorder's lookup). The window system's extension string
// comes from gl.WindowSystemExtensions (WGL's own string on Windows, none on SDL), or, in a table
// without that function, from a looked-up wglGetExtensionsStringARB; while there is no string
// the WGL tests answer from the GL string.
// The device context is passed as an opaque pointer (the platform layer's device-context handle).
//
// Tests that load the registry again first clear it: gl_extensions = GLExtensions{}.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

// Prototypes of the window-system and older vendor entry points that GL/glext.h does not declare,
// as their extension specifications give them; handles are opaque pointers, BOOL is int.
typedef const char*(APIENTRYP PFNWGLGETEXTENSIONSSTRINGARBPROC)(void* hdc);
typedef int(APIENTRYP PFNWGLSWAPINTERVALEXTPROC)(int interval);
typedef void*(APIENTRYP PFNWGLALLOCATEMEMORYNVPROC)(GLsizei size, GLfloat readFrequency, GLfloat writeFrequency,
                                                    GLfloat priority);
typedef void(APIENTRYP PFNWGLFREEMEMORYNVPROC)(void* pointer);
typedef void(APIENTRYP PFNGLDELETEOBJECTBUFFERATIPROC)(GLuint buffer);
typedef int(APIENTRYP PFNWGLGETPIXELFORMATATTRIBIVARBPROC)(void* hdc, int pixelFormat, int layerPlane,
                                                          unsigned attributeCount, const int* attributes,
                                                          int* values);
typedef int(APIENTRYP PFNWGLGETPIXELFORMATATTRIBFVARBPROC)(void* hdc, int pixelFormat, int layerPlane,
                                                          unsigned attributeCount, const int* attributes,
                                                          float* values);
typedef int(APIENTRYP PFNWGLCHOOSEPIXELFORMATARBPROC)(void* hdc, const int* intAttributes,
                                                     const float* floatAttributes, unsigned maxFormats,
                                                     int* formats, unsigned* formatCount);
typedef void*(APIENTRYP PFNWGLCREATEPBUFFERARBPROC)(void* hdc, int pixelFormat, int width, int height,
                                                   const int* attributes);
typedef void*(APIENTRYP PFNWGLGETPBUFFERDCARBPROC)(void* pbuffer);
typedef int(APIENTRYP PFNWGLRELEASEPBUFFERDCARBPROC)(void* pbuffer, void* hdc);
typedef int(APIENTRYP PFNWGLDESTROYPBUFFERARBPROC)(void* pbuffer);
typedef int(APIENTRYP PFNWGLQUERYPBUFFERARBPROC)(void* pbuffer, int attribute, int* value);
typedef int(APIENTRYP PFNWGLMAKECONTEXTCURRENTARBPROC)(void* drawDC, void* readDC, void* context);
typedef void*(APIENTRYP PFNWGLGETCURRENTREADDCARBPROC)(void);
typedef int(APIENTRYP PFNWGLBINDTEXIMAGEARBPROC)(void* pbuffer, int buffer);
typedef int(APIENTRYP PFNWGLRELEASETEXIMAGEARBPROC)(void* pbuffer, int buffer);
typedef int(APIENTRYP PFNWGLSETPBUFFERATTRIBARBPROC)(void* pbuffer, const int* attributes);

struct GLExtensions {
  // One flag per extension row, in the order they are tested.
  bool WGL_EXT_extensions_string;  // 1: "WGL_EXT_extensions_string"
  bool ARB_multitexture;  // 2: "GL_ARB_multitexture"
  bool ARB_texture_cube_map;  // 3: "GL_ARB_texture_cube_map"
  bool ARB_texture_env_crossbar;  // 4: "GL_ARB_texture_env_crossbar"
  bool ARB_texture_env_add;  // 5: "GL_ARB_texture_env_add"
  bool EXT_texture_env_combine;  // 6: "GL_EXT_texture_env_combine" or "GL_ARB_texture_env_combine"
  bool ARB_texture_env_dot3;  // 7: "GL_ARB_texture_env_dot3"
  bool EXT_texture_env_dot3;  // 8: "GL_EXT_texture_env_dot3"
  bool EXT_packed_pixels;  // 9: "GL_EXT_packed_pixels"
  bool EXT_texture_compression_s3tc;  // 10: "GL_EXT_texture_compression_s3tc"
  bool EXT_texture_edge_clamp;  // 11: "GL_EXT_texture_edge_clamp"
  bool EXT_texture_filter_anisotropic;  // 12: "GL_EXT_texture_filter_anisotropic"
  bool EXT_stencil_wrap;  // 13: "GL_EXT_stencil_wrap"
  bool ATI_texture_mirror_once;  // 14: "GL_ATI_texture_mirror_once"
  bool ATIX_texture_env_route;  // 15: "GL_ATIX_texture_env_route"
  bool ATIX_texture_env_combine3;  // 16: "GL_ATIX_texture_env_combine3"
  bool NV_texture_env_combine4;  // 17: "GL_NV_texture_env_combine4"
  bool SGIS_generate_mipmap;  // 18: "GL_SGIS_generate_mipmap"
  bool ATI_pn_triangles;  // 19: "GL_ATI_pn_triangles"
  bool ATI_envmap_bumpmap;  // 20: "GL_ATI_envmap_bumpmap"
  bool ATI_vertex_array_object;  // 21: "GL_ATI_vertex_array_object"
  bool ATI_element_array;  // 22: "GL_ATI_element_array"
  bool NV_vertex_array_range;  // 23: "GL_NV_vertex_array_range"
  bool ATI_fragment_shader;  // 24: "GL_ATI_fragment_shader"
  bool NV_register_combiners;  // 25: "GL_NV_register_combiners"
  bool ARB_vertex_blend;  // 26: "GL_ARB_vertex_blend"
  bool ATI_vertex_streams;  // 27: "GL_ATI_vertex_streams"
  bool EXT_vertex_shader;  // 28: "GL_EXT_vertex_shader"
  bool EXT_compiled_vertex_array;  // 29: "GL_EXT_compiled_vertex_array"
  bool EXT_texture3D;  // 30: "GL_EXT_texture3D"
  bool WGL_EXT_swap_control;  // 31: "WGL_EXT_swap_control"
  bool ARB_texture_compression;  // 32: "GL_ARB_texture_compression"
  bool EXT_blend_func_separate;  // 33: "GL_EXT_blend_func_separate"
  bool EXT_blend_minmax;  // 34: "GL_EXT_blend_minmax"
  bool EXT_blend_subtract;  // 35: "GL_EXT_blend_subtract"
  bool WGL_ARB_pixel_format;  // 36: "WGL_ARB_pixel_format"
  bool WGL_ARB_pbuffer;  // 37: "WGL_ARB_pbuffer"
  bool WGL_ARB_make_current_read;  // 38: "WGL_ARB_make_current_read"
  bool WGL_ARB_render_texture;  // 39: "WGL_ARB_render_texture"

  // Entry points by row, in lookup order; null when not looked up or not exported.
  // WGL_EXT_extensions_string
  PFNWGLGETEXTENSIONSSTRINGARBPROC wglGetExtensionsStringARB;
  // GL_ARB_multitexture
  PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
  PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB;
  PFNGLMULTITEXCOORD2FVARBPROC glMultiTexCoord2fvARB;
  PFNGLMULTITEXCOORD3FARBPROC glMultiTexCoord3fARB;
  PFNGLMULTITEXCOORD3FVARBPROC glMultiTexCoord3fvARB;
  // GL_ATI_pn_triangles
  PFNGLPNTRIANGLESIATIPROC glPNTrianglesiATI;
  PFNGLPNTRIANGLESFATIPROC glPNTrianglesfATI;
  // GL_ATI_envmap_bumpmap
  PFNGLTEXBUMPPARAMETERIVATIPROC glTexBumpParameterivATI;
  PFNGLTEXBUMPPARAMETERFVATIPROC glTexBumpParameterfvATI;
  PFNGLGETTEXBUMPPARAMETERIVATIPROC glGetTexBumpParameterivATI;
  PFNGLGETTEXBUMPPARAMETERFVATIPROC glGetTexBumpParameterfvATI;
  // GL_ATI_vertex_array_object
  PFNGLNEWOBJECTBUFFERATIPROC glNewObjectBufferATI;
  PFNGLISOBJECTBUFFERATIPROC glIsObjectBufferATI;
  PFNGLUPDATEOBJECTBUFFERATIPROC glUpdateObjectBufferATI;
  PFNGLGETOBJECTBUFFERFVATIPROC glGetObjectBufferfvATI;
  PFNGLGETOBJECTBUFFERIVATIPROC glGetObjectBufferivATI;
  PFNGLDELETEOBJECTBUFFERATIPROC glDeleteObjectBufferATI;
  PFNGLARRAYOBJECTATIPROC glArrayObjectATI;
  PFNGLGETARRAYOBJECTFVATIPROC glGetArrayObjectfvATI;
  PFNGLGETARRAYOBJECTIVATIPROC glGetArrayObjectivATI;
  PFNGLVARIANTARRAYOBJECTATIPROC glVariantArrayObjectATI;
  PFNGLGETVARIANTARRAYOBJECTFVATIPROC glGetVariantArrayObjectfvATI;
  PFNGLGETVARIANTARRAYOBJECTIVATIPROC glGetVariantArrayObjectivATI;
  // GL_ATI_element_array
  PFNGLELEMENTPOINTERATIPROC glElementPointerATI;
  PFNGLDRAWELEMENTARRAYATIPROC glDrawElementArrayATI;
  PFNGLDRAWRANGEELEMENTARRAYATIPROC glDrawRangeElementArrayATI;
  // GL_NV_vertex_array_range
  PFNGLFLUSHVERTEXARRAYRANGENVPROC glFlushVertexArrayRangeNV;
  PFNGLVERTEXARRAYRANGENVPROC glVertexArrayRangeNV;
  PFNWGLALLOCATEMEMORYNVPROC wglAllocateMemoryNV;
  PFNWGLFREEMEMORYNVPROC wglFreeMemoryNV;
  // GL_ATI_fragment_shader
  PFNGLGENFRAGMENTSHADERSATIPROC glGenFragmentShadersATI;
  PFNGLBINDFRAGMENTSHADERATIPROC glBindFragmentShaderATI;
  PFNGLDELETEFRAGMENTSHADERATIPROC glDeleteFragmentShaderATI;
  PFNGLBEGINFRAGMENTSHADERATIPROC glBeginFragmentShaderATI;
  PFNGLENDFRAGMENTSHADERATIPROC glEndFragmentShaderATI;
  PFNGLPASSTEXCOORDATIPROC glPassTexCoordATI;
  PFNGLSAMPLEMAPATIPROC glSampleMapATI;
  PFNGLCOLORFRAGMENTOP1ATIPROC glColorFragmentOp1ATI;
  PFNGLCOLORFRAGMENTOP2ATIPROC glColorFragmentOp2ATI;
  PFNGLCOLORFRAGMENTOP3ATIPROC glColorFragmentOp3ATI;
  PFNGLALPHAFRAGMENTOP1ATIPROC glAlphaFragmentOp1ATI;
  PFNGLALPHAFRAGMENTOP2ATIPROC glAlphaFragmentOp2ATI;
  PFNGLALPHAFRAGMENTOP3ATIPROC glAlphaFragmentOp3ATI;
  PFNGLSETFRAGMENTSHADERCONSTANTATIPROC glSetFragmentShaderConstantATI;
  // GL_NV_register_combiners
  PFNGLCOMBINERPARAMETERFVNVPROC glCombinerParameterfvNV;
  PFNGLCOMBINERPARAMETERFNVPROC glCombinerParameterfNV;
  PFNGLCOMBINERPARAMETERIVNVPROC glCombinerParameterivNV;
  PFNGLCOMBINERPARAMETERINVPROC glCombinerParameteriNV;
  PFNGLCOMBINERINPUTNVPROC glCombinerInputNV;
  PFNGLCOMBINEROUTPUTNVPROC glCombinerOutputNV;
  PFNGLFINALCOMBINERINPUTNVPROC glFinalCombinerInputNV;
  PFNGLGETCOMBINERINPUTPARAMETERFVNVPROC glGetCombinerInputParameterfvNV;
  PFNGLGETCOMBINERINPUTPARAMETERIVNVPROC glGetCombinerInputParameterivNV;
  PFNGLGETCOMBINEROUTPUTPARAMETERFVNVPROC glGetCombinerOutputParameterfvNV;
  PFNGLGETCOMBINEROUTPUTPARAMETERIVNVPROC glGetCombinerOutputParameterivNV;
  PFNGLGETFINALCOMBINERINPUTPARAMETERFVNVPROC glGetFinalCombinerInputParameterfvNV;
  PFNGLGETFINALCOMBINERINPUTPARAMETERIVNVPROC glGetFinalCombinerInputParameterivNV;
  // GL_ARB_vertex_blend
  PFNGLWEIGHTBVARBPROC glWeightbvARB;
  PFNGLWEIGHTSVARBPROC glWeightsvARB;
  PFNGLWEIGHTIVARBPROC glWeightivARB;
  PFNGLWEIGHTFVARBPROC glWeightfvARB;
  PFNGLWEIGHTDVARBPROC glWeightdvARB;
  PFNGLWEIGHTUBVARBPROC glWeightubvARB;
  PFNGLWEIGHTUSVARBPROC glWeightusvARB;
  PFNGLWEIGHTUIVARBPROC glWeightuivARB;
  PFNGLWEIGHTPOINTERARBPROC glWeightPointerARB;
  PFNGLVERTEXBLENDARBPROC glVertexBlendARB;
  // GL_ATI_vertex_streams
  PFNGLCLIENTACTIVEVERTEXSTREAMATIPROC glClientActiveVertexStreamATI;
  PFNGLVERTEXBLENDENVIATIPROC glVertexBlendEnviATI;
  PFNGLVERTEXBLENDENVFATIPROC glVertexBlendEnvfATI;
  PFNGLVERTEXSTREAM2SATIPROC glVertexStream2sATI;
  PFNGLVERTEXSTREAM2SVATIPROC glVertexStream2svATI;
  PFNGLVERTEXSTREAM2IATIPROC glVertexStream2iATI;
  PFNGLVERTEXSTREAM2IVATIPROC glVertexStream2ivATI;
  PFNGLVERTEXSTREAM2FATIPROC glVertexStream2fATI;
  PFNGLVERTEXSTREAM2FVATIPROC glVertexStream2fvATI;
  PFNGLVERTEXSTREAM2DATIPROC glVertexStream2dATI;
  PFNGLVERTEXSTREAM2DVATIPROC glVertexStream2dvATI;
  PFNGLVERTEXSTREAM3SATIPROC glVertexStream3sATI;
  PFNGLVERTEXSTREAM3SVATIPROC glVertexStream3svATI;
  PFNGLVERTEXSTREAM3IATIPROC glVertexStream3iATI;
  PFNGLVERTEXSTREAM3IVATIPROC glVertexStream3ivATI;
  PFNGLVERTEXSTREAM3FATIPROC glVertexStream3fATI;
  PFNGLVERTEXSTREAM3FVATIPROC glVertexStream3fvATI;
  PFNGLVERTEXSTREAM3DATIPROC glVertexStream3dATI;
  PFNGLVERTEXSTREAM3DVATIPROC glVertexStream3dvATI;
  PFNGLVERTEXSTREAM4SATIPROC glVertexStream4sATI;
  PFNGLVERTEXSTREAM4SVATIPROC glVertexStream4svATI;
  PFNGLVERTEXSTREAM4IATIPROC glVertexStream4iATI;
  PFNGLVERTEXSTREAM4IVATIPROC glVertexStream4ivATI;
  PFNGLVERTEXSTREAM4FATIPROC glVertexStream4fATI;
  PFNGLVERTEXSTREAM4FVATIPROC glVertexStream4fvATI;
  PFNGLVERTEXSTREAM4DATIPROC glVertexStream4dATI;
  PFNGLVERTEXSTREAM4DVATIPROC glVertexStream4dvATI;
  PFNGLNORMALSTREAM3BATIPROC glNormalStream3bATI;
  PFNGLNORMALSTREAM3BVATIPROC glNormalStream3bvATI;
  PFNGLNORMALSTREAM3SATIPROC glNormalStream3sATI;
  PFNGLNORMALSTREAM3SVATIPROC glNormalStream3svATI;
  PFNGLNORMALSTREAM3IATIPROC glNormalStream3iATI;
  PFNGLNORMALSTREAM3IVATIPROC glNormalStream3ivATI;
  PFNGLNORMALSTREAM3FATIPROC glNormalStream3fATI;
  PFNGLNORMALSTREAM3FVATIPROC glNormalStream3fvATI;
  PFNGLNORMALSTREAM3DATIPROC glNormalStream3dATI;
  PFNGLNORMALSTREAM3DVATIPROC glNormalStream3dvATI;
  // GL_EXT_vertex_shader
  PFNGLBEGINVERTEXSHADEREXTPROC glBeginVertexShaderEXT;
  PFNGLENDVERTEXSHADEREXTPROC glEndVertexShaderEXT;
  PFNGLBINDVERTEXSHADEREXTPROC glBindVertexShaderEXT;
  PFNGLGENVERTEXSHADERSEXTPROC glGenVertexShadersEXT;
  PFNGLDELETEVERTEXSHADEREXTPROC glDeleteVertexShaderEXT;
  PFNGLSHADEROP1EXTPROC glShaderOp1EXT;
  PFNGLSHADEROP2EXTPROC glShaderOp2EXT;
  PFNGLSHADEROP3EXTPROC glShaderOp3EXT;
  PFNGLSWIZZLEEXTPROC glSwizzleEXT;
  PFNGLWRITEMASKEXTPROC glWriteMaskEXT;
  PFNGLINSERTCOMPONENTEXTPROC glInsertComponentEXT;
  PFNGLEXTRACTCOMPONENTEXTPROC glExtractComponentEXT;
  PFNGLGENSYMBOLSEXTPROC glGenSymbolsEXT;
  PFNGLSETINVARIANTEXTPROC glSetInvariantEXT;
  PFNGLSETLOCALCONSTANTEXTPROC glSetLocalConstantEXT;
  PFNGLVARIANTBVEXTPROC glVariantbvEXT;
  PFNGLVARIANTSVEXTPROC glVariantsvEXT;
  PFNGLVARIANTIVEXTPROC glVariantivEXT;
  PFNGLVARIANTFVEXTPROC glVariantfvEXT;
  PFNGLVARIANTDVEXTPROC glVariantdvEXT;
  PFNGLVARIANTUBVEXTPROC glVariantubvEXT;
  PFNGLVARIANTUSVEXTPROC glVariantusvEXT;
  PFNGLVARIANTUIVEXTPROC glVariantuivEXT;
  PFNGLVARIANTPOINTEREXTPROC glVariantPointerEXT;
  PFNGLENABLEVARIANTCLIENTSTATEEXTPROC glEnableVariantClientStateEXT;
  PFNGLDISABLEVARIANTCLIENTSTATEEXTPROC glDisableVariantClientStateEXT;
  PFNGLBINDLIGHTPARAMETEREXTPROC glBindLightParameterEXT;
  PFNGLBINDMATERIALPARAMETEREXTPROC glBindMaterialParameterEXT;
  PFNGLBINDTEXGENPARAMETEREXTPROC glBindTexGenParameterEXT;
  PFNGLBINDTEXTUREUNITPARAMETEREXTPROC glBindTextureUnitParameterEXT;
  PFNGLBINDPARAMETEREXTPROC glBindParameterEXT;
  PFNGLISVARIANTENABLEDEXTPROC glIsVariantEnabledEXT;
  PFNGLGETVARIANTBOOLEANVEXTPROC glGetVariantBooleanvEXT;
  PFNGLGETVARIANTINTEGERVEXTPROC glGetVariantIntegervEXT;
  PFNGLGETVARIANTFLOATVEXTPROC glGetVariantFloatvEXT;
  PFNGLGETVARIANTPOINTERVEXTPROC glGetVariantPointervEXT;
  PFNGLGETINVARIANTBOOLEANVEXTPROC glGetInvariantBooleanvEXT;
  PFNGLGETINVARIANTINTEGERVEXTPROC glGetInvariantIntegervEXT;
  PFNGLGETINVARIANTFLOATVEXTPROC glGetInvariantFloatvEXT;
  PFNGLGETLOCALCONSTANTBOOLEANVEXTPROC glGetLocalConstantBooleanvEXT;
  PFNGLGETLOCALCONSTANTINTEGERVEXTPROC glGetLocalConstantIntegervEXT;
  PFNGLGETLOCALCONSTANTFLOATVEXTPROC glGetLocalConstantFloatvEXT;
  // GL_EXT_compiled_vertex_array
  PFNGLLOCKARRAYSEXTPROC glLockArraysEXT;
  PFNGLUNLOCKARRAYSEXTPROC glUnlockArraysEXT;
  // GL_EXT_texture3D: glTexImage3DEXT, or glTexImage3D when the extension is not listed
  PFNGLTEXIMAGE3DEXTPROC glTexImage3DEXT;
  // WGL_EXT_swap_control
  PFNWGLSWAPINTERVALEXTPROC wglSwapIntervalEXT;
  // GL_ARB_texture_compression
  PFNGLCOMPRESSEDTEXIMAGE1DARBPROC glCompressedTexImage1DARB;
  PFNGLCOMPRESSEDTEXIMAGE2DARBPROC glCompressedTexImage2DARB;
  PFNGLCOMPRESSEDTEXIMAGE3DARBPROC glCompressedTexImage3DARB;
  PFNGLCOMPRESSEDTEXSUBIMAGE1DARBPROC glCompressedTexSubImage1DARB;
  PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC glCompressedTexSubImage2DARB;
  PFNGLCOMPRESSEDTEXSUBIMAGE3DARBPROC glCompressedTexSubImage3DARB;
  PFNGLGETCOMPRESSEDTEXIMAGEARBPROC glGetCompressedTexImageARB;
  // GL_EXT_blend_func_separate
  PFNGLBLENDFUNCSEPARATEEXTPROC glBlendFuncSeparateEXT;
  // GL_EXT_blend_minmax and GL_EXT_blend_subtract
  PFNGLBLENDEQUATIONEXTPROC glBlendEquationEXT;
  // WGL_ARB_pixel_format
  PFNWGLGETPIXELFORMATATTRIBIVARBPROC wglGetPixelFormatAttribivARB;
  PFNWGLGETPIXELFORMATATTRIBFVARBPROC wglGetPixelFormatAttribfvARB;
  PFNWGLCHOOSEPIXELFORMATARBPROC wglChoosePixelFormatARB;
  // WGL_ARB_pbuffer
  PFNWGLCREATEPBUFFERARBPROC wglCreatePbufferARB;
  PFNWGLGETPBUFFERDCARBPROC wglGetPbufferDCARB;
  PFNWGLRELEASEPBUFFERDCARBPROC wglReleasePbufferDCARB;
  PFNWGLDESTROYPBUFFERARBPROC wglDestroyPbufferARB;
  PFNWGLQUERYPBUFFERARBPROC wglQueryPbufferARB;
  // WGL_ARB_make_current_read
  PFNWGLMAKECONTEXTCURRENTARBPROC wglMakeContextCurrentARB;
  PFNWGLGETCURRENTREADDCARBPROC wglGetCurrentReadDCARB;
  // WGL_ARB_render_texture
  PFNWGLBINDTEXIMAGEARBPROC wglBindTexImageARB;
  PFNWGLRELEASETEXIMAGEARBPROC wglReleaseTexImageARB;
  PFNWGLSETPBUFFERATTRIBARBPROC wglSetPbufferAttribARB;

  // The extension strings as the driver returned them (not copied); null until first fetched.
  const char* glExtensionString;
  const char* wglExtensionString;
};

// The one registry, all zero until load_extensions runs.
extern GLExtensions gl_extensions;

// Whether name is listed as a whole word in the GL extension string (fetched once and kept).
// False for an empty name or one with a blank, without fetching; false without a current context.
bool has_gl_extension(const char* name);
// The same test against the window system's string of hdc when the registry has a way to get it,
// otherwise against the GL string.
bool has_wgl_extension(void* hdc, const char* name);
// Tests every extension row in order and looks up the entry points of each listed one.
void load_extensions(void* hdc);

// Per feature: listed, and every entry point of it that the system calls found.
bool multitexture_usable();         // glActiveTextureARB, glMultiTexCoord2fARB, glMultiTexCoord3fARB
bool texture_3d_usable();           // the 3D image entry point (either name)
bool texture_compression_usable();  // ARB compression and S3TC listed, glCompressedTexImage2DARB found
