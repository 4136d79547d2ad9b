/* A library that looks like a plug-in but lacks two of the four exports. */
#include <stdint.h>

__attribute__((visibility("default"))) int32_t plugdeckquery(void* info) {
  return info != 0;
}
__attribute__((visibility("default"))) int32_t plugdeckinit(void* init) {
  return init != 0;
}
