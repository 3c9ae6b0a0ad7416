// Display-mode choice over synthetic mode lists on the headless backend: the depth, width,
// height and rate rules, ties decided by the list order that removals leave behind, and the
// switch and restore themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/display_mode.h"
#include "platform/headless/headless.h"

namespace {

DisplayMode mode(uint32_t bits, uint32_t w, uint32_t h, uint32_t hz) { return DisplayMode{bits, w, h, hz}; }

bool same(const DisplayMode& a, const DisplayMode& b) {
  return a.bitsPerPixel == b.bitsPerPixel && a.width == b.width && a.height == b.height && a.frequency == b.frequency;
}

std::string text(const DisplayMode& m) {
  return std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.bitsPerPixel) + "@" +
         std::to_string(m.frequency);
}

struct Case {
  const char* name;
  std::vector<DisplayMode> modes;  // the first is also the stored desktop mode
  int32_t width, height, bits, frequency;
  bool switched;
  DisplayMode chosen;  // when switched
};

const DisplayMode kDesktop = mode(32, 1920, 1080, 60);

TEST(DisplayMode, ChoosesTheClosestModeByDepthWidthHeightRate) {
  const Case cases[] = {
      {"exact match among others",
       {kDesktop, mode(32, 1024, 768, 60), mode(32, 1024, 768, 85), mode(16, 1024, 768, 85)},
       1024, 768, 32, 85, true, mode(32, 1024, 768, 85)},
      {"32 wanted, 16 and 24 offered: 24",
       {mode(16, 1024, 768, 85), mode(24, 1024, 768, 85)}, 1024, 768, 32, 85, true, mode(24, 1024, 768, 85)},
      {"32 wanted, 16 and 32 offered: 32",
       {mode(16, 1024, 768, 85), mode(32, 1024, 768, 85)}, 1024, 768, 32, 85, true, mode(32, 1024, 768, 85)},
      {"16 wanted, 24 and 32 offered: the smallest above, 24",
       {mode(32, 1024, 768, 85), mode(24, 1024, 768, 85)}, 1024, 768, 16, 85, true, mode(24, 1024, 768, 85)},
      {"depth below only: the largest below",
       {mode(8, 1024, 768, 85), mode(16, 1024, 768, 85), mode(15, 1024, 768, 85)}, 1024, 768, 32, 85, true,
       mode(16, 1024, 768, 85)},
      {"width 1024 from 800, 1152, 1280: 1152",
       {mode(32, 800, 768, 85), mode(32, 1152, 768, 85), mode(32, 1280, 768, 85)}, 1024, 768, 32, 85, true,
       mode(32, 1152, 768, 85)},
      {"height chosen after width",
       {mode(32, 1024, 600, 85), mode(32, 1024, 864, 85), mode(32, 1280, 768, 85)}, 1024, 768, 32, 85, true,
       mode(32, 1024, 864, 85)},
      {"85 Hz from 60, 75, 100: 75",
       {mode(32, 1024, 768, 60), mode(32, 1024, 768, 75), mode(32, 1024, 768, 100)}, 1024, 768, 32, 85, true,
       mode(32, 1024, 768, 75)},
      {"85 Hz from 60 and 110, equally far: the first in list order",
       {mode(32, 1024, 768, 110), mode(32, 1024, 768, 60)}, 1024, 768, 32, 85, true, mode(32, 1024, 768, 110)},
      {"85 Hz from 60 and 110, the other order",
       {mode(32, 1024, 768, 60), mode(32, 1024, 768, 110)}, 1024, 768, 32, 85, true, mode(32, 1024, 768, 60)},
      // Removing the 16-bit mode at the front moves the last mode (110 Hz) into its place, so
      // 110 Hz is ahead of 60 Hz when the rates are compared.
      {"a removal reorders the tie",
       {mode(16, 1024, 768, 85), mode(32, 1024, 768, 60), mode(32, 1024, 768, 110)}, 1024, 768, 32, 85, true,
       mode(32, 1024, 768, 110)},
      {"the width step's removals reorder the rate tie",
       {mode(32, 640, 480, 60), mode(32, 1024, 768, 60), mode(32, 1024, 768, 110)}, 1024, 768, 32, 85, true,
       mode(32, 1024, 768, 110)},
      {"only rate 0 for the size: no candidate",
       {mode(32, 1024, 768, 0)}, 1024, 768, 32, 85, false, {}},
      {"a rate of twice the request never counts",
       {mode(32, 1024, 768, 170), mode(32, 1024, 768, 200)}, 1024, 768, 32, 85, false, {}},
      {"a width of twice the request never counts",
       {mode(32, 2048, 768, 85), mode(32, 2560, 768, 85)}, 1024, 768, 32, 85, false, {}},
      {"just under twice still counts",
       {mode(32, 2047, 768, 85)}, 1024, 768, 32, 85, true, mode(32, 2047, 768, 85)},
      {"no modes at all", {}, 1024, 768, 32, 85, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless_reset();
    headless_set_display_modes(c.modes);
    const DisplayMode before = headless_display_mode();
    EXPECT_EQ(switch_display_mode(c.width, c.height, c.bits, c.frequency), c.switched);
    if (c.switched) {
      EXPECT_TRUE(headless_display_switched());
      EXPECT_TRUE(same(headless_display_mode(), c.chosen)) << text(headless_display_mode());
    } else {
      EXPECT_FALSE(headless_display_switched());
      EXPECT_TRUE(same(headless_display_mode(), before));
    }
  }
}

TEST(DisplayMode, SurvivorsFollowTheOrderRemovalsLeave) {
  const DisplayMode records[] = {mode(16, 1024, 768, 85), mode(32, 1024, 768, 60), mode(32, 1024, 768, 85),
                                 mode(32, 1024, 768, 85), mode(32, 1024, 768, 75)};
  PointerList<DisplayMode> list;
  for (const DisplayMode& r : records) list.append(new DisplayMode(r));
  DisplayMode* third = list[2];
  DisplayMode* fourth = list[3];
  select_display_modes(list, 1024, 768, 32, 85);
  // Depth: the 16-bit record at 0 is replaced by the last (75 Hz). Rate: 75 at 0 is replaced by
  // the last again (the second 85 Hz), then 60 at 1 by the first 85 Hz record.
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list[0], fourth);
  EXPECT_EQ(list[1], third);
  for (DisplayMode* m : list) delete m;
}

TEST(DisplayMode, RepeatedRequestsChooseTheSameMode) {
  headless_reset();
  headless_set_display_modes({kDesktop, mode(32, 1024, 768, 60), mode(32, 1024, 768, 100), mode(24, 1024, 768, 85),
                              mode(32, 1024, 768, 70)});
  ASSERT_TRUE(switch_display_mode(1024, 768, 32, 85));
  const DisplayMode first = headless_display_mode();
  EXPECT_TRUE(same(first, mode(32, 1024, 768, 70)));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(switch_display_mode(1024, 768, 32, 85));
    EXPECT_TRUE(same(headless_display_mode(), first));
  }
}

TEST(DisplayMode, RefusedSwitchLeavesTheDisplayAsItWas) {
  headless_reset();
  headless_set_display_modes({kDesktop, mode(32, 1024, 768, 85)});
  headless_set_mode_switch_result(false);
  EXPECT_FALSE(switch_display_mode(1024, 768, 32, 85));
  EXPECT_FALSE(headless_display_switched());
  EXPECT_TRUE(same(headless_display_mode(), kDesktop));
}

TEST(DisplayMode, RestoreReturnsToTheStoredModeAndIsHarmlessWithoutASwitch) {
  headless_reset();
  headless_set_display_modes({kDesktop, mode(32, 1024, 768, 85)});
  EXPECT_TRUE(restore_display_mode());
  EXPECT_TRUE(same(headless_display_mode(), kDesktop));

  ASSERT_TRUE(switch_display_mode(1024, 768, 32, 85));
  EXPECT_TRUE(same(headless_display_mode(), mode(32, 1024, 768, 85)));
  EXPECT_TRUE(restore_display_mode());
  EXPECT_FALSE(headless_display_switched());
  EXPECT_TRUE(same(headless_display_mode(), kDesktop));
  EXPECT_TRUE(restore_display_mode());
}

// A fullscreen size is taken only when the chosen mode has it; otherwise the refusal lists the
// sizes of the chosen depth, largest first, each once.
TEST(DisplayMode, ASizeThatIsNoModeIsRefusedWithTheModesListed) {
  const std::vector<DisplayMode> modes = {kDesktop,           mode(32, 1024, 768, 60), mode(32, 1024, 768, 85),
                                          mode(16, 1000, 700, 60), mode(32, 800, 600, 60)};
  struct SizeCase {
    int32_t width, height;
    bool refused;
  };
  for (const SizeCase& c : {SizeCase{1024, 768, false}, SizeCase{800, 600, false}, SizeCase{1920, 1080, false},
                            SizeCase{1000, 700, true},  // a mode only at another depth
                            SizeCase{1024, 700, true}, SizeCase{640, 480, true}, SizeCase{16384, 16384, true}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string refusal = display_mode_refusal(modes, c.width, c.height, 32, 85);
    EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
    if (c.refused) {
      EXPECT_NE(refusal.find("no mode of " + std::to_string(c.width) + " x " + std::to_string(c.height)),
                std::string::npos)
          << refusal;
      EXPECT_NE(refusal.find("its modes are 1920x1080, 1024x768, 800x600\n"), std::string::npos) << refusal;
    }
  }
  // Rates the driver does not tell (0) make no difference to the size.
  EXPECT_NE(display_mode_refusal({mode(32, 1024, 768, 0), mode(16, 1024, 768, 0)}, 1000, 700, 32, 85), "");
  EXPECT_EQ(display_mode_refusal({mode(32, 1024, 768, 0), mode(16, 1024, 768, 0)}, 1024, 768, 32, 85), "");
  // Without the depth asked for, the sizes of the depth the selection falls back on count.
  EXPECT_EQ(display_mode_refusal({mode(16, 1000, 700, 60), mode(8, 1024, 768, 60)}, 1000, 700, 32, 85), "");
  // A display that lists no modes cannot be judged: the switch goes on as before.
  EXPECT_EQ(display_mode_refusal({}, 1000, 700, 32, 85), "");
  // The enumerating form reads the platform's modes.
  headless_reset();
  headless_set_display_modes(modes);
  EXPECT_EQ(display_mode_refusal(1000, 700, 32, 85), display_mode_refusal(modes, 1000, 700, 32, 85));
  EXPECT_EQ(display_mode_refusal(800, 600, 32, 85), "");
}

}  // namespace
