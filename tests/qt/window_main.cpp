// Runs the main-window tests of every window_*_test.cpp as one Qt Test
// object.
#include <QtTest>

#include "qt/window_rig.h"

QTEST_MAIN(WindowTest)
