#include "text/hex.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Each range's ends and the bytes just outside them.
TEST(HexDigit, DigitsOfEitherCaseAndNothingElse) {
  const struct {
    char c;
    int value;
  } cases[] = {
      {'0', 0},   {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},   {'F', 15},  {'/', -1}, {':', -1},
      {'`', -1},  {'g', -1},  {'@', -1},  {'G', -1},  {'\0', -1},  {' ', -1},  {'x', -1}, {'\xB0', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(HexDigit(c.c), c.value) << "'" << c.c << "'";
}

}  // namespace
}  // namespace kv
