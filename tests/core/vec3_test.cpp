// Vec3 against hand-worked figures, including results written over an operand.
#include "core/vec3.h"
#include "core/pointer_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace {

void expect_vec(const Vec3& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST(Vec3, LayoutIsThreeFloatsForGl)
{
    Vec3 v{1, 2, 3};
    const float* f = v.data();
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 2.0f);
    EXPECT_EQ(f[2], 3.0f);
    EXPECT_EQ(offsetof(Vec3, z), 2 * sizeof(float));
}

TEST(Vec3, InPlaceOperations)
{
    Vec3 v{1, 2, 3};
    v.add({10, 20, 30});
    expect_vec(v, 11, 22, 33);
    v.subtract({1, 2, 3});
    expect_vec(v, 10, 20, 30);
    v.scale(0.5f);
    expect_vec(v, 5, 10, 15);

    Vec3 n{3, 0, 4};
    n.normalise();
    expect_vec(n, 0.6f, 0.0f, 0.8f);
}

TEST(Vec3, NormaliseOfZeroIsNotFinite)
{
    Vec3 z{0, 0, 0};
    EXPECT_EQ(vec3_length_squared(z), 0.0f);
    z.normalise();
    EXPECT_FALSE(std::isfinite(z.x));
}

TEST(Vec3, CrossProductOrientation)
{
    struct Case { Vec3 a, b, want; };
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{2, 3, 4}, {5, 6, 7}, {-3, 6, -3}},
    };
    for (const Case& c : cases) {
        Vec3 d;
        Vec3& r = vec3_cross(d, c.a, c.b);
        EXPECT_EQ(&r, &d);
        expect_vec(d, c.want.x, c.want.y, c.want.z);
    }
}

TEST(Vec3, DestinationMayAliasAnOperand)
{
    Vec3 a{2, 3, 4};
    vec3_cross(a, a, Vec3{5, 6, 7});
    expect_vec(a, -3, 6, -3);

    Vec3 b{1, 0, 0};
    vec3_cross(b, Vec3{0, 0, -1}, b);  // (0,0,-1) x (1,0,0)
    expect_vec(b, 0, -1, 0);

    Vec3 c{1, 2, 3};
    vec3_sub(c, Vec3{0, 0, 0}, c);
    expect_vec(c, -1, -2, -3);
}

TEST(Vec3, FreeFunctionsNest)
{
    const Vec3 a{1, 2, 3}, b{4, 6, 8};
    Vec3 t1, t2;
    // ((b - a) * 2) / 4
    vec3_div(t2, vec3_scale(t1, vec3_sub(t1, b, a), 2.0f), 4.0f);
    expect_vec(t2, 1.5f, 2.0f, 2.5f);

    Vec3 s1, s2;
    vec3_scale(s1, 3.0f, a);
    vec3_scale(s2, a, 3.0f);
    expect_vec(s1, s2.x, s2.y, s2.z);
    vec3_add(s1, s1, a);
    expect_vec(s1, 4, 8, 12);

    EXPECT_FLOAT_EQ(vec3_dot(a, b), 4 + 12 + 24);
    EXPECT_FLOAT_EQ(vec3_length_squared(b), 16 + 36 + 64);
}

TEST(Vec3, DivisionIsPerComponentNotByReciprocal)
{
    // 0.3f * (1/3f) rounds differently from 0.3f / 3.
    Vec3 d;
    const float s = 3.0f, v = 0.3f;
    vec3_div(d, Vec3{v, 1.0f, 10.0f}, s);
    ASSERT_NE(v / s, v * (1.0f / s));
    EXPECT_EQ(d.x, v / s);
    EXPECT_EQ(d.y, 1.0f / s);
    EXPECT_EQ(d.z, 10.0f / s);
}

TEST(PointerList, GrowsByDoublingAndKeepsOrder)
{
    int values[100];
    PointerList<int> list;
    EXPECT_EQ(list.capacity(), 32);
    EXPECT_EQ(list.count(), 0);
    for (int i = 0; i < 100; ++i) {
        list.append(&values[i]);
        if (i == 31) {
            EXPECT_EQ(list.capacity(), 32);
        }
        if (i == 32) {
            EXPECT_EQ(list.capacity(), 64);
        }
    }
    EXPECT_EQ(list.capacity(), 128);
    ASSERT_EQ(list.count(), 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(list[i], &values[i]);
}

}  // namespace
