// Two valid package names whose keys (the CRC-32 of their UTF-16LE bytes)
// are one: an app a market page or a crafted apk may bring beside an app
// the user has, to see whether an action on one reaches the other.
//
// Found by solving for the suffix: CRC-32 is affine over GF(2) in the bits
// of its message, and a character of 'p'..'w' (0x70 | b, b = 0..7) sets
// three free bits, so the 14 letters after "com.freegame.cleaner." give 42
// unknowns for the 32 bits of the difference from "com.example.chat";
// Gaussian elimination picks the letters (a few milliseconds in Python with
// zlib.crc32). The tests assert that the keys are equal.
//
// testing/phone_sim/CMakeLists.txt builds an apk of each name.
#pragma once

namespace testing_support {

constexpr char16_t kChatPackage[] = u"com.example.chat";
constexpr char16_t kCleanerPackage[] = u"com.freegame.cleaner.suuswvrsprtppp";

}  // namespace testing_support
