// An include of a layer above, indented.
  #include "app/Top.h"
