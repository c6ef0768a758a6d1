#include "B.h"

#  include <app/A.h>
#include <vector>
