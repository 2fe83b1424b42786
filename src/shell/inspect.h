// Views of the running machine for scripting and tests: is BASIC waiting for input, and
// what the 40 x 25 text screen says.
#pragma once

#include <string>

namespace vexor {

struct Machine;

// True while the KERNAL's input loop waits for a key ($E5CD-$E5D5: the keyboard buffer is
// empty and the cursor blinks). Typed text is fed only then.
bool BasicWaitsForInput(const Machine& m);
// The video matrix as 25 lines of ASCII (screen codes of the upper-case character set;
// reversed characters as their plain form, graphics as '?'), trailing spaces removed.
std::string ScreenText(const Machine& m);

}  // namespace vexor
