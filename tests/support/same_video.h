// The video chip's state and the pictures of two machines that must have run alike.
#pragma once

#include <gtest/gtest.h>

#include "shell/machine.h"

namespace vexor::testing {

// The chip's counters and latches, compared whole but for its view of the character
// generator, which points into each machine's own memory; the painting position and all
// three pages.
inline void ExpectSameVideo(const Machine& a, const Machine& b) {
  VicState vic = a.Vic;
  vic.CharView = b.Vic.CharView;
  EXPECT_TRUE(vic == b.Vic);
  EXPECT_EQ(a.Display.LineCursor, b.Display.LineCursor);
  EXPECT_TRUE(a.Display.FrameBuffer == b.Display.FrameBuffer);
}

}  // namespace vexor::testing
