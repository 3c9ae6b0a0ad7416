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
// comes from gl.WindowSystemExtensions (WGL's own string on Windows, none on SDL); while there is
// no string the WGL tests answer from the GL string.
// The device context is passed as an opaque pointer (the platform layer's device-context handle).
//
// Adding an extension: a row in GL_EXTENSION_ROWS and its entry points in
// GL_EXTENSION_ENTRY_POINTS; the flag, the fields, the test and the lookups follow from them.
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

// Every extension the system tests, one row each in the order they are tested:
//   X(flag, how it is tested, name, another name that also sets the flag or nullptr)
// kGl rows look in the GL string, kWindowSystem rows in the window system's string (WGL's own,
// or the GL string where there is none).
#define GL_EXTENSION_ROWS(X) \
  X(WGL_EXT_extensions_string, kGl, "WGL_EXT_extensions_string", nullptr)                       \
  X(ARB_multitexture, kGl, "GL_ARB_multitexture", nullptr)                                      \
  X(ARB_texture_cube_map, kGl, "GL_ARB_texture_cube_map", nullptr)                              \
  X(ARB_texture_env_crossbar, kGl, "GL_ARB_texture_env_crossbar", nullptr)                      \
  X(ARB_texture_env_add, kGl, "GL_ARB_texture_env_add", nullptr)                                \
  X(EXT_texture_env_combine, kGl, "GL_EXT_texture_env_combine", "GL_ARB_texture_env_combine")   \
  X(ARB_texture_env_dot3, kGl, "GL_ARB_texture_env_dot3", nullptr)                              \
  X(EXT_texture_env_dot3, kGl, "GL_EXT_texture_env_dot3", nullptr)                              \
  X(EXT_packed_pixels, kGl, "GL_EXT_packed_pixels", nullptr)                                    \
  X(EXT_texture_compression_s3tc, kGl, "GL_EXT_texture_compression_s3tc", nullptr)              \
  X(EXT_texture_edge_clamp, kGl, "GL_EXT_texture_edge_clamp", nullptr)                          \
  X(EXT_texture_filter_anisotropic, kGl, "GL_EXT_texture_filter_anisotropic", nullptr)          \
  X(EXT_stencil_wrap, kGl, "GL_EXT_stencil_wrap", nullptr)                                      \
  X(ATI_texture_mirror_once, kGl, "GL_ATI_texture_mirror_once", nullptr)                        \
  X(ATIX_texture_env_route, kGl, "GL_ATIX_texture_env_route", nullptr)                          \
  X(ATIX_texture_env_combine3, kGl, "GL_ATIX_texture_env_combine3", nullptr)                    \
  X(NV_texture_env_combine4, kGl, "GL_NV_texture_env_combine4", nullptr)                        \
  X(SGIS_generate_mipmap, kGl, "GL_SGIS_generate_mipmap", nullptr)                              \
  X(ATI_pn_triangles, kGl, "GL_ATI_pn_triangles", nullptr)                                      \
  X(ATI_envmap_bumpmap, kGl, "GL_ATI_envmap_bumpmap", nullptr)                                  \
  X(ATI_vertex_array_object, kGl, "GL_ATI_vertex_array_object", nullptr)                        \
  X(ATI_element_array, kGl, "GL_ATI_element_array", nullptr)                                    \
  X(NV_vertex_array_range, kGl, "GL_NV_vertex_array_range", nullptr)                            \
  X(ATI_fragment_shader, kGl, "GL_ATI_fragment_shader", nullptr)                                \
  X(NV_register_combiners, kGl, "GL_NV_register_combiners", nullptr)                            \
  X(ARB_vertex_blend, kGl, "GL_ARB_vertex_blend", nullptr)                                      \
  X(ATI_vertex_streams, kGl, "GL_ATI_vertex_streams", nullptr)                                  \
  X(EXT_vertex_shader, kGl, "GL_EXT_vertex_shader", nullptr)                                    \
  X(EXT_compiled_vertex_array, kGl, "GL_EXT_compiled_vertex_array", nullptr)                    \
  X(EXT_texture3D, kGl, "GL_EXT_texture3D", nullptr)                                            \
  X(WGL_EXT_swap_control, kGl, "WGL_EXT_swap_control", nullptr)                                 \
  X(ARB_texture_compression, kGl, "GL_ARB_texture_compression", nullptr)                        \
  X(EXT_blend_func_separate, kGl, "GL_EXT_blend_func_separate", nullptr)                        \
  X(EXT_blend_minmax, kGl, "GL_EXT_blend_minmax", nullptr)                                      \
  X(EXT_blend_subtract, kGl, "GL_EXT_blend_subtract", nullptr)                                  \
  X(WGL_ARB_pixel_format, kWindowSystem, "WGL_ARB_pixel_format", nullptr)                       \
  X(WGL_ARB_pbuffer, kWindowSystem, "WGL_ARB_pbuffer", nullptr)                                 \
  X(WGL_ARB_make_current_read, kWindowSystem, "WGL_ARB_make_current_read", nullptr)             \
  X(WGL_ARB_render_texture, kWindowSystem, "WGL_ARB_render_texture", nullptr)

// The entry points of the rows, grouped by row in lookup order: X(row, prototype, name). A row's
// entry points are looked up when its flag is set, under their own name, with three exceptions
// that load_extensions spells out: wglGetExtensionsStringARB is the platform's own function
// (gl.WindowSystemExtensions); glTexImage3DEXT is looked up as the OpenGL 1.2 glTexImage3D when
// GL_EXT_texture3D is not listed; glBlendEquationEXT serves GL_EXT_blend_minmax as well as
// GL_EXT_blend_subtract.
#define GL_EXTENSION_ENTRY_POINTS(X) \
  X(WGL_EXT_extensions_string, PFNWGLGETEXTENSIONSSTRINGARBPROC, wglGetExtensionsStringARB)                     \
  X(ARB_multitexture, PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB)                                            \
  X(ARB_multitexture, PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB)                                        \
  X(ARB_multitexture, PFNGLMULTITEXCOORD2FVARBPROC, glMultiTexCoord2fvARB)                                      \
  X(ARB_multitexture, PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB)                                        \
  X(ARB_multitexture, PFNGLMULTITEXCOORD3FVARBPROC, glMultiTexCoord3fvARB)                                      \
  X(ATI_pn_triangles, PFNGLPNTRIANGLESIATIPROC, glPNTrianglesiATI)                                              \
  X(ATI_pn_triangles, PFNGLPNTRIANGLESFATIPROC, glPNTrianglesfATI)                                              \
  X(ATI_envmap_bumpmap, PFNGLTEXBUMPPARAMETERIVATIPROC, glTexBumpParameterivATI)                                \
  X(ATI_envmap_bumpmap, PFNGLTEXBUMPPARAMETERFVATIPROC, glTexBumpParameterfvATI)                                \
  X(ATI_envmap_bumpmap, PFNGLGETTEXBUMPPARAMETERIVATIPROC, glGetTexBumpParameterivATI)                          \
  X(ATI_envmap_bumpmap, PFNGLGETTEXBUMPPARAMETERFVATIPROC, glGetTexBumpParameterfvATI)                          \
  X(ATI_vertex_array_object, PFNGLNEWOBJECTBUFFERATIPROC, glNewObjectBufferATI)                                 \
  X(ATI_vertex_array_object, PFNGLISOBJECTBUFFERATIPROC, glIsObjectBufferATI)                                   \
  X(ATI_vertex_array_object, PFNGLUPDATEOBJECTBUFFERATIPROC, glUpdateObjectBufferATI)                           \
  X(ATI_vertex_array_object, PFNGLGETOBJECTBUFFERFVATIPROC, glGetObjectBufferfvATI)                             \
  X(ATI_vertex_array_object, PFNGLGETOBJECTBUFFERIVATIPROC, glGetObjectBufferivATI)                             \
  X(ATI_vertex_array_object, PFNGLDELETEOBJECTBUFFERATIPROC, glDeleteObjectBufferATI)                           \
  X(ATI_vertex_array_object, PFNGLARRAYOBJECTATIPROC, glArrayObjectATI)                                         \
  X(ATI_vertex_array_object, PFNGLGETARRAYOBJECTFVATIPROC, glGetArrayObjectfvATI)                               \
  X(ATI_vertex_array_object, PFNGLGETARRAYOBJECTIVATIPROC, glGetArrayObjectivATI)                               \
  X(ATI_vertex_array_object, PFNGLVARIANTARRAYOBJECTATIPROC, glVariantArrayObjectATI)                           \
  X(ATI_vertex_array_object, PFNGLGETVARIANTARRAYOBJECTFVATIPROC, glGetVariantArrayObjectfvATI)                 \
  X(ATI_vertex_array_object, PFNGLGETVARIANTARRAYOBJECTIVATIPROC, glGetVariantArrayObjectivATI)                 \
  X(ATI_element_array, PFNGLELEMENTPOINTERATIPROC, glElementPointerATI)                                         \
  X(ATI_element_array, PFNGLDRAWELEMENTARRAYATIPROC, glDrawElementArrayATI)                                     \
  X(ATI_element_array, PFNGLDRAWRANGEELEMENTARRAYATIPROC, glDrawRangeElementArrayATI)                           \
  X(NV_vertex_array_range, PFNGLFLUSHVERTEXARRAYRANGENVPROC, glFlushVertexArrayRangeNV)                         \
  X(NV_vertex_array_range, PFNGLVERTEXARRAYRANGENVPROC, glVertexArrayRangeNV)                                   \
  X(NV_vertex_array_range, PFNWGLALLOCATEMEMORYNVPROC, wglAllocateMemoryNV)                                     \
  X(NV_vertex_array_range, PFNWGLFREEMEMORYNVPROC, wglFreeMemoryNV)                                             \
  X(ATI_fragment_shader, PFNGLGENFRAGMENTSHADERSATIPROC, glGenFragmentShadersATI)                               \
  X(ATI_fragment_shader, PFNGLBINDFRAGMENTSHADERATIPROC, glBindFragmentShaderATI)                               \
  X(ATI_fragment_shader, PFNGLDELETEFRAGMENTSHADERATIPROC, glDeleteFragmentShaderATI)                           \
  X(ATI_fragment_shader, PFNGLBEGINFRAGMENTSHADERATIPROC, glBeginFragmentShaderATI)                             \
  X(ATI_fragment_shader, PFNGLENDFRAGMENTSHADERATIPROC, glEndFragmentShaderATI)                                 \
  X(ATI_fragment_shader, PFNGLPASSTEXCOORDATIPROC, glPassTexCoordATI)                                           \
  X(ATI_fragment_shader, PFNGLSAMPLEMAPATIPROC, glSampleMapATI)                                                 \
  X(ATI_fragment_shader, PFNGLCOLORFRAGMENTOP1ATIPROC, glColorFragmentOp1ATI)                                   \
  X(ATI_fragment_shader, PFNGLCOLORFRAGMENTOP2ATIPROC, glColorFragmentOp2ATI)                                   \
  X(ATI_fragment_shader, PFNGLCOLORFRAGMENTOP3ATIPROC, glColorFragmentOp3ATI)                                   \
  X(ATI_fragment_shader, PFNGLALPHAFRAGMENTOP1ATIPROC, glAlphaFragmentOp1ATI)                                   \
  X(ATI_fragment_shader, PFNGLALPHAFRAGMENTOP2ATIPROC, glAlphaFragmentOp2ATI)                                   \
  X(ATI_fragment_shader, PFNGLALPHAFRAGMENTOP3ATIPROC, glAlphaFragmentOp3ATI)                                   \
  X(ATI_fragment_shader, PFNGLSETFRAGMENTSHADERCONSTANTATIPROC, glSetFragmentShaderConstantATI)                 \
  X(NV_register_combiners, PFNGLCOMBINERPARAMETERFVNVPROC, glCombinerParameterfvNV)                             \
  X(NV_register_combiners, PFNGLCOMBINERPARAMETERFNVPROC, glCombinerParameterfNV)                               \
  X(NV_register_combiners, PFNGLCOMBINERPARAMETERIVNVPROC, glCombinerParameterivNV)                             \
  X(NV_register_combiners, PFNGLCOMBINERPARAMETERINVPROC, glCombinerParameteriNV)                               \
  X(NV_register_combiners, PFNGLCOMBINERINPUTNVPROC, glCombinerInputNV)                                         \
  X(NV_register_combiners, PFNGLCOMBINEROUTPUTNVPROC, glCombinerOutputNV)                                       \
  X(NV_register_combiners, PFNGLFINALCOMBINERINPUTNVPROC, glFinalCombinerInputNV)                               \
  X(NV_register_combiners, PFNGLGETCOMBINERINPUTPARAMETERFVNVPROC, glGetCombinerInputParameterfvNV)             \
  X(NV_register_combiners, PFNGLGETCOMBINERINPUTPARAMETERIVNVPROC, glGetCombinerInputParameterivNV)             \
  X(NV_register_combiners, PFNGLGETCOMBINEROUTPUTPARAMETERFVNVPROC, glGetCombinerOutputParameterfvNV)           \
  X(NV_register_combiners, PFNGLGETCOMBINEROUTPUTPARAMETERIVNVPROC, glGetCombinerOutputParameterivNV)           \
  X(NV_register_combiners, PFNGLGETFINALCOMBINERINPUTPARAMETERFVNVPROC, glGetFinalCombinerInputParameterfvNV)   \
  X(NV_register_combiners, PFNGLGETFINALCOMBINERINPUTPARAMETERIVNVPROC, glGetFinalCombinerInputParameterivNV)   \
  X(ARB_vertex_blend, PFNGLWEIGHTBVARBPROC, glWeightbvARB)                                                      \
  X(ARB_vertex_blend, PFNGLWEIGHTSVARBPROC, glWeightsvARB)                                                      \
  X(ARB_vertex_blend, PFNGLWEIGHTIVARBPROC, glWeightivARB)                                                      \
  X(ARB_vertex_blend, PFNGLWEIGHTFVARBPROC, glWeightfvARB)                                                      \
  X(ARB_vertex_blend, PFNGLWEIGHTDVARBPROC, glWeightdvARB)                                                      \
  X(ARB_vertex_blend, PFNGLWEIGHTUBVARBPROC, glWeightubvARB)                                                    \
  X(ARB_vertex_blend, PFNGLWEIGHTUSVARBPROC, glWeightusvARB)                                                    \
  X(ARB_vertex_blend, PFNGLWEIGHTUIVARBPROC, glWeightuivARB)                                                    \
  X(ARB_vertex_blend, PFNGLWEIGHTPOINTERARBPROC, glWeightPointerARB)                                            \
  X(ARB_vertex_blend, PFNGLVERTEXBLENDARBPROC, glVertexBlendARB)                                                \
  X(ATI_vertex_streams, PFNGLCLIENTACTIVEVERTEXSTREAMATIPROC, glClientActiveVertexStreamATI)                    \
  X(ATI_vertex_streams, PFNGLVERTEXBLENDENVIATIPROC, glVertexBlendEnviATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXBLENDENVFATIPROC, glVertexBlendEnvfATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM2SATIPROC, glVertexStream2sATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM2SVATIPROC, glVertexStream2svATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM2IATIPROC, glVertexStream2iATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM2IVATIPROC, glVertexStream2ivATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM2FATIPROC, glVertexStream2fATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM2FVATIPROC, glVertexStream2fvATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM2DATIPROC, glVertexStream2dATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM2DVATIPROC, glVertexStream2dvATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM3SATIPROC, glVertexStream3sATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM3SVATIPROC, glVertexStream3svATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM3IATIPROC, glVertexStream3iATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM3IVATIPROC, glVertexStream3ivATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM3FATIPROC, glVertexStream3fATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM3FVATIPROC, glVertexStream3fvATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM3DATIPROC, glVertexStream3dATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM3DVATIPROC, glVertexStream3dvATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM4SATIPROC, glVertexStream4sATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM4SVATIPROC, glVertexStream4svATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM4IATIPROC, glVertexStream4iATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM4IVATIPROC, glVertexStream4ivATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM4FATIPROC, glVertexStream4fATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM4FVATIPROC, glVertexStream4fvATI)                                      \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM4DATIPROC, glVertexStream4dATI)                                        \
  X(ATI_vertex_streams, PFNGLVERTEXSTREAM4DVATIPROC, glVertexStream4dvATI)                                      \
  X(ATI_vertex_streams, PFNGLNORMALSTREAM3BATIPROC, glNormalStream3bATI)                                        \
  X(ATI_vertex_streams, PFNGLNORMALSTREAM3BVATIPROC, glNormalStream3bvATI)                                      \
  X(ATI_vertex_streams, PFNGLNORMALSTREAM3SATIPROC, glNormalStream3sATI)                                        \
  X(ATI_vertex_streams, PFNGLNORMALSTREAM3SVATIPROC, glNormalStream3svATI)                                      \
  X(ATI_vertex_streams, PFNGLNORMALSTREAM3IATIPROC, glNormalStream3iATI)                                        \
  X(ATI_vertex_streams, PFNGLNORMALSTREAM3IVATIPROC, glNormalStream3ivATI)                                      \
  X(ATI_vertex_streams, PFNGLNORMALSTREAM3FATIPROC, glNormalStream3fATI)                                        \
  X(ATI_vertex_streams, PFNGLNORMALSTREAM3FVATIPROC, glNormalStream3fvATI)                                      \
  X(ATI_vertex_streams, PFNGLNORMALSTREAM3DATIPROC, glNormalStream3dATI)                                        \
  X(ATI_vertex_streams, PFNGLNORMALSTREAM3DVATIPROC, glNormalStream3dvATI)                                      \
  X(EXT_vertex_shader, PFNGLBEGINVERTEXSHADEREXTPROC, glBeginVertexShaderEXT)                                   \
  X(EXT_vertex_shader, PFNGLENDVERTEXSHADEREXTPROC, glEndVertexShaderEXT)                                       \
  X(EXT_vertex_shader, PFNGLBINDVERTEXSHADEREXTPROC, glBindVertexShaderEXT)                                     \
  X(EXT_vertex_shader, PFNGLGENVERTEXSHADERSEXTPROC, glGenVertexShadersEXT)                                     \
  X(EXT_vertex_shader, PFNGLDELETEVERTEXSHADEREXTPROC, glDeleteVertexShaderEXT)                                 \
  X(EXT_vertex_shader, PFNGLSHADEROP1EXTPROC, glShaderOp1EXT)                                                   \
  X(EXT_vertex_shader, PFNGLSHADEROP2EXTPROC, glShaderOp2EXT)                                                   \
  X(EXT_vertex_shader, PFNGLSHADEROP3EXTPROC, glShaderOp3EXT)                                                   \
  X(EXT_vertex_shader, PFNGLSWIZZLEEXTPROC, glSwizzleEXT)                                                       \
  X(EXT_vertex_shader, PFNGLWRITEMASKEXTPROC, glWriteMaskEXT)                                                   \
  X(EXT_vertex_shader, PFNGLINSERTCOMPONENTEXTPROC, glInsertComponentEXT)                                       \
  X(EXT_vertex_shader, PFNGLEXTRACTCOMPONENTEXTPROC, glExtractComponentEXT)                                     \
  X(EXT_vertex_shader, PFNGLGENSYMBOLSEXTPROC, glGenSymbolsEXT)                                                 \
  X(EXT_vertex_shader, PFNGLSETINVARIANTEXTPROC, glSetInvariantEXT)                                             \
  X(EXT_vertex_shader, PFNGLSETLOCALCONSTANTEXTPROC, glSetLocalConstantEXT)                                     \
  X(EXT_vertex_shader, PFNGLVARIANTBVEXTPROC, glVariantbvEXT)                                                   \
  X(EXT_vertex_shader, PFNGLVARIANTSVEXTPROC, glVariantsvEXT)                                                   \
  X(EXT_vertex_shader, PFNGLVARIANTIVEXTPROC, glVariantivEXT)                                                   \
  X(EXT_vertex_shader, PFNGLVARIANTFVEXTPROC, glVariantfvEXT)                                                   \
  X(EXT_vertex_shader, PFNGLVARIANTDVEXTPROC, glVariantdvEXT)                                                   \
  X(EXT_vertex_shader, PFNGLVARIANTUBVEXTPROC, glVariantubvEXT)                                                 \
  X(EXT_vertex_shader, PFNGLVARIANTUSVEXTPROC, glVariantusvEXT)                                                 \
  X(EXT_vertex_shader, PFNGLVARIANTUIVEXTPROC, glVariantuivEXT)                                                 \
  X(EXT_vertex_shader, PFNGLVARIANTPOINTEREXTPROC, glVariantPointerEXT)                                         \
  X(EXT_vertex_shader, PFNGLENABLEVARIANTCLIENTSTATEEXTPROC, glEnableVariantClientStateEXT)                     \
  X(EXT_vertex_shader, PFNGLDISABLEVARIANTCLIENTSTATEEXTPROC, glDisableVariantClientStateEXT)                   \
  X(EXT_vertex_shader, PFNGLBINDLIGHTPARAMETEREXTPROC, glBindLightParameterEXT)                                 \
  X(EXT_vertex_shader, PFNGLBINDMATERIALPARAMETEREXTPROC, glBindMaterialParameterEXT)                           \
  X(EXT_vertex_shader, PFNGLBINDTEXGENPARAMETEREXTPROC, glBindTexGenParameterEXT)                               \
  X(EXT_vertex_shader, PFNGLBINDTEXTUREUNITPARAMETEREXTPROC, glBindTextureUnitParameterEXT)                     \
  X(EXT_vertex_shader, PFNGLBINDPARAMETEREXTPROC, glBindParameterEXT)                                           \
  X(EXT_vertex_shader, PFNGLISVARIANTENABLEDEXTPROC, glIsVariantEnabledEXT)                                     \
  X(EXT_vertex_shader, PFNGLGETVARIANTBOOLEANVEXTPROC, glGetVariantBooleanvEXT)                                 \
  X(EXT_vertex_shader, PFNGLGETVARIANTINTEGERVEXTPROC, glGetVariantIntegervEXT)                                 \
  X(EXT_vertex_shader, PFNGLGETVARIANTFLOATVEXTPROC, glGetVariantFloatvEXT)                                     \
  X(EXT_vertex_shader, PFNGLGETVARIANTPOINTERVEXTPROC, glGetVariantPointervEXT)                                 \
  X(EXT_vertex_shader, PFNGLGETINVARIANTBOOLEANVEXTPROC, glGetInvariantBooleanvEXT)                             \
  X(EXT_vertex_shader, PFNGLGETINVARIANTINTEGERVEXTPROC, glGetInvariantIntegervEXT)                             \
  X(EXT_vertex_shader, PFNGLGETINVARIANTFLOATVEXTPROC, glGetInvariantFloatvEXT)                                 \
  X(EXT_vertex_shader, PFNGLGETLOCALCONSTANTBOOLEANVEXTPROC, glGetLocalConstantBooleanvEXT)                     \
  X(EXT_vertex_shader, PFNGLGETLOCALCONSTANTINTEGERVEXTPROC, glGetLocalConstantIntegervEXT)                     \
  X(EXT_vertex_shader, PFNGLGETLOCALCONSTANTFLOATVEXTPROC, glGetLocalConstantFloatvEXT)                         \
  X(EXT_compiled_vertex_array, PFNGLLOCKARRAYSEXTPROC, glLockArraysEXT)                                         \
  X(EXT_compiled_vertex_array, PFNGLUNLOCKARRAYSEXTPROC, glUnlockArraysEXT)                                     \
  X(EXT_texture3D, PFNGLTEXIMAGE3DEXTPROC, glTexImage3DEXT)                                                     \
  X(WGL_EXT_swap_control, PFNWGLSWAPINTERVALEXTPROC, wglSwapIntervalEXT)                                        \
  X(ARB_texture_compression, PFNGLCOMPRESSEDTEXIMAGE1DARBPROC, glCompressedTexImage1DARB)                       \
  X(ARB_texture_compression, PFNGLCOMPRESSEDTEXIMAGE2DARBPROC, glCompressedTexImage2DARB)                       \
  X(ARB_texture_compression, PFNGLCOMPRESSEDTEXIMAGE3DARBPROC, glCompressedTexImage3DARB)                       \
  X(ARB_texture_compression, PFNGLCOMPRESSEDTEXSUBIMAGE1DARBPROC, glCompressedTexSubImage1DARB)                 \
  X(ARB_texture_compression, PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC, glCompressedTexSubImage2DARB)                 \
  X(ARB_texture_compression, PFNGLCOMPRESSEDTEXSUBIMAGE3DARBPROC, glCompressedTexSubImage3DARB)                 \
  X(ARB_texture_compression, PFNGLGETCOMPRESSEDTEXIMAGEARBPROC, glGetCompressedTexImageARB)                     \
  X(EXT_blend_func_separate, PFNGLBLENDFUNCSEPARATEEXTPROC, glBlendFuncSeparateEXT)                             \
  X(EXT_blend_subtract, PFNGLBLENDEQUATIONEXTPROC, glBlendEquationEXT)                                          \
  X(WGL_ARB_pixel_format, PFNWGLGETPIXELFORMATATTRIBIVARBPROC, wglGetPixelFormatAttribivARB)                    \
  X(WGL_ARB_pixel_format, PFNWGLGETPIXELFORMATATTRIBFVARBPROC, wglGetPixelFormatAttribfvARB)                    \
  X(WGL_ARB_pixel_format, PFNWGLCHOOSEPIXELFORMATARBPROC, wglChoosePixelFormatARB)                              \
  X(WGL_ARB_pbuffer, PFNWGLCREATEPBUFFERARBPROC, wglCreatePbufferARB)                                           \
  X(WGL_ARB_pbuffer, PFNWGLGETPBUFFERDCARBPROC, wglGetPbufferDCARB)                                             \
  X(WGL_ARB_pbuffer, PFNWGLRELEASEPBUFFERDCARBPROC, wglReleasePbufferDCARB)                                     \
  X(WGL_ARB_pbuffer, PFNWGLDESTROYPBUFFERARBPROC, wglDestroyPbufferARB)                                         \
  X(WGL_ARB_pbuffer, PFNWGLQUERYPBUFFERARBPROC, wglQueryPbufferARB)                                             \
  X(WGL_ARB_make_current_read, PFNWGLMAKECONTEXTCURRENTARBPROC, wglMakeContextCurrentARB)                       \
  X(WGL_ARB_make_current_read, PFNWGLGETCURRENTREADDCARBPROC, wglGetCurrentReadDCARB)                           \
  X(WGL_ARB_render_texture, PFNWGLBINDTEXIMAGEARBPROC, wglBindTexImageARB)                                      \
  X(WGL_ARB_render_texture, PFNWGLRELEASETEXIMAGEARBPROC, wglReleaseTexImageARB)                                \
  X(WGL_ARB_render_texture, PFNWGLSETPBUFFERATTRIBARBPROC, wglSetPbufferAttribARB)

struct GLExtensions {
  // One flag per row of GL_EXTENSION_ROWS, then the entry points of GL_EXTENSION_ENTRY_POINTS;
  // an entry point is null when not looked up or not exported.
#define GL_EXTENSION_FLAG(flag, test, name, other_name) bool flag;
#define GL_EXTENSION_ENTRY_POINT(row, type, name) type name;
  GL_EXTENSION_ROWS(GL_EXTENSION_FLAG)
  GL_EXTENSION_ENTRY_POINTS(GL_EXTENSION_ENTRY_POINT)
#undef GL_EXTENSION_FLAG
#undef GL_EXTENSION_ENTRY_POINT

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
