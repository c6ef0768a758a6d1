#pragma once
#include "../Scan.h"
