/*
 * Exports one function that returns a static table of every native entry, stamped with its ABI
 * number and struct size.
 */
#include "imaging/glue_table.h"

#define VESK_GLUE_ENTRY(name) .name = name,

__attribute__((visibility("default"))) const VeskGlueTable* vesk_glue_table(void) {
  static const VeskGlueTable table = {
      .abi = VESK_GLUE_ABI, .size = sizeof(VeskGlueTable), VESK_GLUE_FUNCTIONS(VESK_GLUE_ENTRY)};
  return &table;
}
