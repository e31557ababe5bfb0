/*
 * Checks that the overlay's transform is kept as twelve floats that start as the identity with
 * -0.5 in the last place, and that a matrix set while no overlay exists is still read back
 * exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "overlay/vr/VR.h"

TEST(VRSeam, StoredTransformStartsAtHalfMetreAheadAndRoundTrips) {
    float m[12];
    VR::getOverlayMatrix(m);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5f};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], identity[i]) << i;

    const float moved[12] = {0, -1, 0, 0.25f, 1, 0, 0, 1.5f, 0, 0, 1, -2};
    VR::setOverlayMatrix(moved);
    testing::internal::CaptureStderr();
    VR::setOverlayParams();  // no overlay here: only the error line
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: VR: Overlay is not created!\n");
    VR::getOverlayMatrix(m);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], moved[i]) << i;
    VR::setOverlayMatrix(identity);
}
