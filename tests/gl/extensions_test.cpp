// The extension registry against drivers presented by the recorder, and on the headless context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/offscreen_gl.h"
#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "support/gl_recorder.h"
#include "support/registry_guard.h"

namespace {

// Each test starts from an empty registry and no hidden names.
class Registry : public ::testing::Test {
 protected:
  RegistryGuard registry;
  GLRecorder rec;
};

struct WordCase {
  const char* list;
  const char* name;
  bool listed;
};

TEST_F(Registry, WholeWordTest) {
  const WordCase cases[] = {
      // The shared beginning of two listed names is not itself listed.
      {"GL_EXT_texture3D GL_EXT_texture_edge_clamp", "GL_EXT_texture", false},
      {"GL_EXT_texture3D GL_EXT_texture_edge_clamp", "GL_EXT_texture3D", true},
      {"GL_EXT_texture3D GL_EXT_texture_edge_clamp", "GL_EXT_texture_edge_clamp", true},
      // First found as the prefix of a longer name, later as a word.
      {"GL_ARB_multitexture_x GL_ARB_multitexture", "GL_ARB_multitexture", true},
      // Found only inside a word (not after a blank).
      {"XGL_ARB_multitexture", "GL_ARB_multitexture", false},
      // First and last words, with and without a trailing blank.
      {"GL_A GL_B GL_C", "GL_A", true},
      {"GL_A GL_B GL_C", "GL_C", true},
      {"GL_A GL_B GL_C ", "GL_C", true},
      {"GL_A GL_B GL_C", "GL_D", false},
      {"", "GL_A", false},
  };
  for (const WordCase& c : cases) {
    RegistryGuard::reset();
    rec.setExtensions(c.list);
    EXPECT_EQ(has_gl_extension(c.name), c.listed) << "'" << c.name << "' in '" << c.list << "'";
  }
}

TEST_F(Registry, EmptyOrBlankNamesDoNotFetchTheString) {
  rec.setExtensions("GL_A GL_B");
  EXPECT_FALSE(has_gl_extension(""));
  EXPECT_FALSE(has_gl_extension("GL_A GL_B"));
  EXPECT_FALSE(has_gl_extension(nullptr));
  EXPECT_EQ(rec.extensionStringFetches(), 0);
  EXPECT_EQ(gl_extensions.glExtensionString, nullptr);
}

TEST_F(Registry, StringIsFetchedOnceAndKeptAsThePointer) {
  rec.setExtensions("GL_A GL_B");
  EXPECT_TRUE(has_gl_extension("GL_A"));
  const char* first = gl_extensions.glExtensionString;
  EXPECT_TRUE(has_gl_extension("GL_B"));
  EXPECT_FALSE(has_gl_extension("GL_C"));
  EXPECT_EQ(rec.extensionStringFetches(), 1);
  EXPECT_EQ(gl_extensions.glExtensionString, first);
}

TEST_F(Registry, NoContextAnswersFalseAndTriesAgainLater) {
  rec.setExtensions(nullptr);
  EXPECT_FALSE(has_gl_extension("GL_A"));
  EXPECT_EQ(gl_extensions.glExtensionString, nullptr);
  rec.setExtensions("GL_A");
  EXPECT_TRUE(has_gl_extension("GL_A"));
}

TEST_F(Registry, WglTestsFallBackToTheGlStringWithoutRowOne) {
  rec.setExtensions("GL_ARB_multitexture WGL_ARB_pbuffer");
  load_extensions(nullptr);
  EXPECT_FALSE(gl_extensions.WGL_EXT_extensions_string);
  EXPECT_TRUE(has_wgl_extension(nullptr, "WGL_ARB_pbuffer"));
  EXPECT_TRUE(gl_extensions.WGL_ARB_pbuffer);
  EXPECT_FALSE(gl_extensions.WGL_ARB_pixel_format);
  EXPECT_EQ(gl_extensions.wglExtensionString, nullptr);
}

void* g_first_hdc = nullptr;
int g_wgl_fetches = 0;
const char* wgl_string_of(void* hdc) {
  if (!g_wgl_fetches++) g_first_hdc = hdc;
  return "WGL_ARB_pixel_format WGL_ARB_render_texture";
}

TEST_F(Registry, WglStringComesFromTheFirstDeviceContextAndIsKept) {
  g_first_hdc = nullptr;
  g_wgl_fetches = 0;
  gl.WindowSystemExtensions = &wgl_string_of;  // the recorder puts its own table back
  rec.setExtensions("WGL_EXT_extensions_string WGL_ARB_pbuffer");
  int dc1 = 0, dc2 = 0;
  load_extensions(&dc1);
  EXPECT_TRUE(gl_extensions.WGL_EXT_extensions_string);
  EXPECT_TRUE(gl_extensions.WGL_ARB_pixel_format);
  EXPECT_TRUE(gl_extensions.WGL_ARB_render_texture);
  // Listed only in the GL string, which the WGL tests no longer read.
  EXPECT_FALSE(gl_extensions.WGL_ARB_pbuffer);
  EXPECT_TRUE(has_wgl_extension(&dc2, "WGL_ARB_render_texture"));
  EXPECT_FALSE(has_wgl_extension(&dc2, ""));
  EXPECT_EQ(g_first_hdc, &dc1);
  EXPECT_EQ(g_wgl_fetches, 1);
}

TEST_F(Registry, WglStringThroughTheLookedUpEntryPoint) {
  rec.setExtensions("WGL_EXT_extensions_string WGL_ARB_pbuffer");
  rec.setWglExtensions("WGL_ARB_make_current_read");
  load_extensions(nullptr);
  EXPECT_TRUE(gl_extensions.WGL_ARB_make_current_read);
  EXPECT_FALSE(gl_extensions.WGL_ARB_pbuffer);
  EXPECT_EQ(rec.count("wglGetExtensionsStringARB"), 1);
}

TEST_F(Registry, RowOneListedWithoutAWindowSystemStringAnswersFromTheGlString) {
  gl.WindowSystemExtensions = nullptr;  // as on SDL; the recorder puts its own table back
  rec.setExtensions("WGL_EXT_extensions_string WGL_ARB_pbuffer");
  load_extensions(nullptr);
  EXPECT_TRUE(gl_extensions.WGL_EXT_extensions_string);
  EXPECT_EQ(gl_extensions.wglGetExtensionsStringARB, nullptr);
  EXPECT_TRUE(gl_extensions.WGL_ARB_pbuffer);
}

TEST_F(Registry, CombineRowTakesEitherName) {
  const struct {
    const char* list;
    bool flag;
  } cases[] = {
      {"GL_EXT_texture_env_combine", true},
      {"GL_ARB_texture_env_combine", true},
      {"GL_EXT_texture_env_combine GL_ARB_texture_env_combine", true},
      {"GL_NV_texture_env_combine4", false},
  };
  for (const auto& c : cases) {
    RegistryGuard::reset();
    rec.setExtensions(c.list);
    load_extensions(nullptr);
    EXPECT_EQ(gl_extensions.EXT_texture_env_combine, c.flag) << c.list;
  }
}

TEST_F(Registry, Texture3DRow) {
  // Listed: looked up by its EXT name, flag true even when the lookup finds nothing.
  rec.setExtensions("GL_EXT_texture3D");
  rec.withoutEntryPoint("glTexImage3DEXT");
  load_extensions(nullptr);
  EXPECT_TRUE(gl_extensions.EXT_texture3D);
  EXPECT_EQ(gl_extensions.glTexImage3DEXT, nullptr);
  EXPECT_FALSE(texture_3d_usable());

  // Not listed: the OpenGL 1.2 name decides.
  RegistryGuard::reset();
  rec.clear();
  rec.setExtensions("GL_ARB_multitexture");
  load_extensions(nullptr);
  EXPECT_TRUE(gl_extensions.EXT_texture3D);
  EXPECT_NE(gl_extensions.glTexImage3DEXT, nullptr);
  EXPECT_TRUE(texture_3d_usable());
  bool looked_up_12 = false;
  for (const std::string& name : rec.lookups()) {
    EXPECT_NE(name, "glTexImage3DEXT");
    looked_up_12 |= name == "glTexImage3D";
  }
  EXPECT_TRUE(looked_up_12);
  gl_extensions.glTexImage3DEXT(GL_TEXTURE_3D, 0, GL_RGB8, 1, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, "abc");
  ASSERT_EQ(rec.count("glTexImage3D"), 1);
  EXPECT_EQ(rec.named("glTexImage3D")[0]->data, (std::vector<uint8_t>{'a', 'b', 'c'}));

  RegistryGuard::reset();
  GLRecorder inner;  // a fresh driver without glTexImage3D
  inner.setExtensions("GL_ARB_multitexture");
  inner.withoutEntryPoint("glTexImage3D");
  load_extensions(nullptr);
  EXPECT_FALSE(gl_extensions.EXT_texture3D);
  EXPECT_EQ(gl_extensions.glTexImage3DEXT, nullptr);
}

TEST_F(Registry, ListedExtensionWithMissingEntryPointKeepsItsFlag) {
  rec.setExtensions("GL_ARB_multitexture GL_ARB_texture_compression GL_EXT_texture_compression_s3tc");
  rec.withoutEntryPoint("glActiveTextureARB");
  rec.withoutEntryPoint("glCompressedTexImage2DARB");
  load_extensions(nullptr);
  EXPECT_TRUE(gl_extensions.ARB_multitexture);
  EXPECT_EQ(gl_extensions.glActiveTextureARB, nullptr);
  EXPECT_NE(gl_extensions.glMultiTexCoord2fARB, nullptr);
  EXPECT_FALSE(multitexture_usable());
  EXPECT_TRUE(gl_extensions.ARB_texture_compression);
  EXPECT_EQ(gl_extensions.glCompressedTexImage2DARB, nullptr);
  EXPECT_NE(gl_extensions.glGetCompressedTexImageARB, nullptr);
  EXPECT_FALSE(texture_compression_usable());
}

TEST_F(Registry, BlendEquationIsSharedByMinmaxAndSubtract) {
  rec.setExtensions("GL_EXT_blend_minmax");
  load_extensions(nullptr);
  EXPECT_TRUE(gl_extensions.EXT_blend_minmax);
  EXPECT_FALSE(gl_extensions.EXT_blend_subtract);
  EXPECT_NE(gl_extensions.glBlendEquationEXT, nullptr);

  RegistryGuard::reset();
  rec.clear();
  rec.setExtensions("GL_EXT_blend_subtract");
  load_extensions(nullptr);
  EXPECT_NE(gl_extensions.glBlendEquationEXT, nullptr);
  EXPECT_EQ(std::count(rec.lookups().begin(), rec.lookups().end(), "glBlendEquationEXT"), 1);

  RegistryGuard::reset();
  rec.clear();
  rec.setExtensions("GL_EXT_blend_func_separate");
  load_extensions(nullptr);
  EXPECT_EQ(gl_extensions.glBlendEquationEXT, nullptr);
}

TEST_F(Registry, EveryListedRowLooksUpItsEntryPointsInOrder) {
  rec.setExtensions(
      "WGL_EXT_extensions_string GL_ARB_multitexture GL_ATI_pn_triangles GL_ATI_envmap_bumpmap "
      "GL_ATI_vertex_array_object GL_ATI_element_array GL_NV_vertex_array_range GL_ATI_fragment_shader "
      "GL_NV_register_combiners GL_ARB_vertex_blend GL_ATI_vertex_streams GL_EXT_vertex_shader "
      "GL_EXT_compiled_vertex_array GL_EXT_texture3D WGL_EXT_swap_control GL_ARB_texture_compression "
      "GL_EXT_blend_func_separate GL_EXT_blend_minmax GL_EXT_blend_subtract WGL_ARB_pixel_format "
      "WGL_ARB_pbuffer WGL_ARB_make_current_read WGL_ARB_render_texture");
  load_extensions(nullptr);
  // 174 names, of which row 30 uses one here and row 1 none (the window system's string is the
  // platform's own function): 172 lookups.
  ASSERT_EQ(rec.lookups().size(), 172u);
  EXPECT_EQ(gl_extensions.wglGetExtensionsStringARB, gl.WindowSystemExtensions);
  EXPECT_EQ(rec.lookups().front(), "glActiveTextureARB");
  EXPECT_EQ(rec.lookups()[4], "glMultiTexCoord3fvARB");
  EXPECT_EQ(rec.lookups()[5], "glPNTrianglesiATI");
  EXPECT_EQ(rec.lookups().back(), "wglSetPbufferAttribARB");
  EXPECT_NE(gl_extensions.glNormalStream3dvATI, nullptr);
  EXPECT_NE(gl_extensions.glGetLocalConstantFloatvEXT, nullptr);
  EXPECT_NE(gl_extensions.wglSwapIntervalEXT, nullptr);
  EXPECT_NE(gl_extensions.wglReleaseTexImageARB, nullptr);
  // The recorder's window system lists no WGL extensions of its own, so the WGL rows answer from
  // the GL string.
  EXPECT_TRUE(gl_extensions.WGL_ARB_render_texture);
}

TEST_F(Registry, NothingListedLooksUpOnlyThe3DImageCall) {
  rec.setExtensions("GL_ARB_texture_cube_map");
  load_extensions(nullptr);
  EXPECT_EQ(rec.lookups(), std::vector<std::string>{"glTexImage3D"});
  EXPECT_TRUE(gl_extensions.ARB_texture_cube_map);
  EXPECT_FALSE(gl_extensions.ARB_multitexture);
  EXPECT_EQ(gl_extensions.glActiveTextureARB, nullptr);
}

TEST_F(Registry, HiddenExtensionsAreLeftOutOfTheString) {
  rec.setExtensions("GL_A GL_EXT_texture_compression_s3tc GL_B");
  gl_hide_extension("GL_EXT_texture_compression_s3tc");
  load_extensions(nullptr);
  EXPECT_FALSE(gl_extensions.EXT_texture_compression_s3tc);
  EXPECT_TRUE(has_gl_extension("GL_A"));
  EXPECT_TRUE(has_gl_extension("GL_B"));
}

// The registry keeps the filtered string it fetched; hiding or showing names afterwards makes new
// strings for later fetches and leaves the kept one as it was.
TEST_F(Registry, HidingAfterLoadingLeavesTheKeptStringIntact) {
  rec.setExtensions("GL_A GL_B GL_C GL_D");
  gl_hide_extension("GL_B");
  load_extensions(nullptr);
  const char* kept = gl_extensions.glExtensionString;
  ASSERT_NE(kept, nullptr);
  const std::string before = kept;
  EXPECT_EQ(before, "GL_A GL_C GL_D ");
  gl_hide_extension("GL_C");
  EXPECT_STREQ(reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)), "GL_A GL_D ");
  gl_show_all_extensions();
  gl_hide_extension("GL_A");
  gl_hide_extension("GL_D");
  EXPECT_STREQ(reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)), "GL_B GL_C ");
  EXPECT_EQ(gl_extensions.glExtensionString, kept);
  EXPECT_EQ(std::string(kept), before);
  EXPECT_TRUE(has_gl_extension("GL_C"));
  EXPECT_FALSE(has_gl_extension("GL_B"));
  // The same filtering again answers the string made the first time.
  gl_show_all_extensions();
  gl_hide_extension("GL_B");
  EXPECT_EQ(reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)), kept);
}

// Each fetch filters the list the driver answers now, also when a new list lies where the old
// one did (the recorder reuses its storage for a list of the same length).
TEST_F(Registry, EachFetchFiltersTheListAsItStands) {
  gl_hide_extension("GL_B");
  rec.setExtensions("GL_A GL_B GL_C_long_enough_to_need_the_heap");
  EXPECT_STREQ(reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)), "GL_A GL_C_long_enough_to_need_the_heap ");
  rec.setExtensions("GL_D GL_B GL_E_long_enough_to_need_the_heap");
  EXPECT_STREQ(reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)), "GL_D GL_E_long_enough_to_need_the_heap ");
}

// The same registry on the real headless driver.
TEST(RegistryOnMesa, LoadsWhatTheSystemNeeds) {
  OffscreenGL context;
  ASSERT_TRUE(context.create());
  RegistryGuard registry;
  load_extensions(nullptr);
  const GLExtensions& x = gl_extensions;
  EXPECT_TRUE(x.ARB_multitexture);
  EXPECT_TRUE(multitexture_usable());
  EXPECT_TRUE(x.ARB_texture_env_dot3);
  EXPECT_TRUE(x.EXT_texture_env_combine);
  EXPECT_TRUE(x.EXT_texture_edge_clamp || has_gl_extension("GL_SGIS_texture_edge_clamp"));
  EXPECT_TRUE(texture_3d_usable());
  EXPECT_TRUE(x.ARB_texture_env_crossbar || x.NV_texture_env_combine4);
  EXPECT_TRUE(texture_compression_usable());
  EXPECT_EQ(x.glExtensionString, reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  // The entry points work: switch the active unit and read it back.
  x.glActiveTextureARB(GL_TEXTURE1_ARB);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
  EXPECT_EQ(active, GL_TEXTURE1_ARB);
  x.glActiveTextureARB(GL_TEXTURE0_ARB);
}

TEST(RegistryOnMesa, HidingPresentsADriverWithoutS3tcOr3DTextures) {
  OffscreenGL context;
  ASSERT_TRUE(context.create());
  RegistryGuard registry;
  gl_hide_extension("GL_EXT_texture_compression_s3tc");
  gl_hide_extension("GL_EXT_texture3D");
  load_extensions(nullptr);
  EXPECT_FALSE(gl_extensions.EXT_texture_compression_s3tc);
  EXPECT_FALSE(texture_compression_usable());
  EXPECT_TRUE(gl_extensions.ARB_multitexture);
  // The OpenGL 1.2 entry point still gives 3D textures.
  EXPECT_TRUE(texture_3d_usable());
}

}  // namespace
