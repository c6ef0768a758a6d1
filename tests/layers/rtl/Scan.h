#pragma once
#include "linescan/Kernel.h"
