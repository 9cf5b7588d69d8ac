// Code page 437 as the sysop's terminal must show it: every byte the door draws on the console
// becomes the UTF-8 text of its PC glyph, so no byte from a caller or a drop file can ever reach
// the terminal as a control.
#pragma once

#include <string_view>

namespace marchfield {

// The UTF-8 text of the glyph of `byte`: one printable character for every value (0 and 32 are
// blanks, 1..31 and 127 the PC's pictures, 255 a no-break space).
std::string_view Cp437Glyph(unsigned char byte);

}  // namespace marchfield
