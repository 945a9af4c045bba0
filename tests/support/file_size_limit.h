#pragma once
// A write that fails half-way, provoked reliably even as root (who ignores
// file permissions) and without loop devices: RunWithFileSizeLimit.
#include "support/test_os.h"
