#pragma once
// The order of file names in the file list: accents and case folded away,
// digit runs compared by value, the bytes of the names as the last word so
// that distinct names never tie. Pure functions; any thread.
#include <string>
#include <string_view>

namespace vesk::guiutil {

// The name as compared: canonically decomposed (NFD), nonspacing marks (Mn)
// dropped, every other code point lower-cased by its simple case mapping.
// Invalid UTF-8 bytes become U+FFFD.
std::u32string foldName(std::string_view utf8);

// -1, 0 or 1 as a is before, tied with or after b. Code points compare by
// value, except that two runs of ASCII digits compare as numbers ("2" before
// "10"; "01" ties with "1"). Runs too large for 64 bits compare by length,
// then digit by digit. A string that is a prefix of the other comes first.
int naturalLessRunes(std::u32string_view a, std::u32string_view b);

// naturalLessRunes over fx and fy (foldName of x and y, computed once by the
// caller); a tie is broken by the byte order of x and y.
bool naturalLessFolded(std::u32string_view fx, std::u32string_view fy, std::string_view x,
                       std::string_view y);

// naturalLessFolded with the names folded here.
bool naturalNameLess(std::string_view x, std::string_view y);

}  // namespace vesk::guiutil
