// The OpenGL 3 back end's batching, checked on recorded GL calls.
#include <gtest/gtest.h>

#include "overlay/vecgfx/VectorGL3.h"
#include "platform/GLRecorder.h"

using namespace vg;

namespace {

// The recording functions go in before the context is made and come out after it is deleted, so
// creation and clean-up never reach a real driver.
class VectorGL3RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        gl = glRecordingFunctions();
        ctx = createVectorContextGL3(VECTOR_ANTIALIAS);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        deleteVectorContextGL3(ctx);
        gl = glSystemFunctions();
    }
    // The counters run on from frame to frame, so the result is a difference. The first reading is
    // taken after drawing, which limits it to what ending the frame issues. A plain function
    // pointer is taken, so the lambdas cannot capture.
    GLRecord frame(void (*draw)(VectorContext*)) {
        beginFrame(ctx, 100, 100, 1);
        draw(ctx);
        GLRecord before = glRecord();
        endFrame(ctx);
        GLRecord after = glRecord();
        return GLRecord{after.calls - before.calls, after.draws - before.draws,
                        after.bufferBytes - before.bufferBytes, after.stencilPasses - before.stencilPasses};
    }
    VectorContext* ctx = nullptr;
};

TEST_F(VectorGL3RecordTest, EmptyFrameIssuesNoGLCalls) {
    GLRecord r = frame([](VectorContext*) {});
    EXPECT_EQ(r.calls, 0u);
}

TEST_F(VectorGL3RecordTest, OneConvexPathSkipsTheStencilTwoPathsUseIt) {
    GLRecord one = frame([](VectorContext* c) {
        beginPath(c);
        rect(c, 10, 10, 20, 20);
        fill(c);
    });
    EXPECT_EQ(one.stencilPasses, 0u);
    EXPECT_EQ(one.draws, 2u);  // fan and fringe strip
    // Two outlines might overlap, so the area is first marked in the stencil and then painted by
    // one covering quad.
    GLRecord two = frame([](VectorContext* c) {
        beginPath(c);
        rect(c, 10, 10, 20, 20);
        rect(c, 50, 50, 20, 20);
        fill(c);
    });
    EXPECT_EQ(two.stencilPasses, 2u);
    EXPECT_EQ(two.draws, 2u + 2u + 1u);  // fans, fringes, cover quad
}

// The 196 byte record is rounded up to a multiple of the alignment: 13 * 16 = 208. A size that
// already fits gets no extra padding, and an alignment of 0 must not be divided by.
TEST(VectorGL3, UniformRecordStrideFollowsTheOffsetAlignment) {
    struct Case {
        int align;
        int stride;
    } cases[] = {{16, 208}, {256, 256}, {4, 196}, {0, 196}};
    for (const Case& c : cases) EXPECT_EQ(fragUniformStride(c.align), c.stride) << c.align;
}

TEST_F(VectorGL3RecordTest, DeletedTextureSlotIsReusedWithANewId) {
    VectorRenderParams* p = vectorRenderParams(ctx);
    int a = p->renderCreateTexture(p->userPtr, TEXTURE_RGBA, 4, 4, 0, nullptr);
    int b = p->renderCreateTexture(p->userPtr, TEXTURE_RGBA, 8, 8, 0, nullptr);
    ASSERT_NE(a, 0);
    EXPECT_EQ(p->renderDeleteTexture(p->userPtr, a), 1);
    EXPECT_EQ(p->renderDeleteTexture(p->userPtr, a), 0);
    int c = p->renderCreateTexture(p->userPtr, TEXTURE_RGBA, 2, 2, 0, nullptr);
    // Ids keep growing even when a freed slot is taken again, so the stale id a cannot reach the
    // new texture, as the size query below confirms.
    EXPECT_GT(c, b);
    int w = 0, h = 0;
    EXPECT_EQ(p->renderGetTextureSize(p->userPtr, c, &w, &h), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(p->renderGetTextureSize(p->userPtr, a, &w, &h), 0);
    EXPECT_NE(imageHandleGL3(ctx, c), 0u);
    EXPECT_EQ(imageHandleGL3(ctx, 9999), 0u);
}

}  // namespace
