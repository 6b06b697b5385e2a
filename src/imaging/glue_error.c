#include "imaging/glue_error.h"

#include <string.h>
#include <vips/vips.h>

void vesk_set_error(char** err, const char* text) {
  if (err == NULL) return;
  /* g_strdup aborts on allocation failure, so a copy always exists. */
  *err = g_strdup(text);
}

void vesk_set_oom(char** err) { vesk_set_error(err, "out of memory"); }

void vesk_take_vips_error(char** err) {
  /* Copy and clear under libvips' own lock: other threads write the same
   * process-wide buffer. */
  char* buf = vips_error_buffer_copy();
  if (err == NULL) {
    g_free(buf);
    return;
  }
  /* libvips ends each message with a newline; drop trailing ones. */
  size_t n = buf != NULL ? strlen(buf) : 0;
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
  if (n == 0) {
    g_free(buf);
    buf = g_strdup("vips error");
  }
  *err = buf;
}
