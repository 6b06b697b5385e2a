/*
 * Builds the catalogue of file loaders libvips offers, and maps a file to the nickname of the
 * loader that would read it. The list walks every subclass of VipsForeignLoad through
 * vips_type_map_all. For each class it keeps, add_loader appends one tab-separated text to a
 * shared GPtrArray.
 */
#include "imaging/glue_catalog.h"

#include <string.h>
#include <vips/vips.h>

#include "imaging/glue_error.h"

static gboolean has_suffix(const char* s, const char* suffix) {
  size_t n = strlen(s), m = strlen(suffix);
  return n >= m && strcmp(s + n - m, suffix) == 0;
}

static void* add_loader(GType type, void* a) {
  GPtrArray* out = (GPtrArray*)a;
  if (G_TYPE_IS_ABSTRACT(type)) return NULL;
  /* Referencing the class makes sure it is initialised, so its nickname, flags and suffix list are
     filled in. The reference is dropped at the end. */
  VipsObjectClass* object_class = VIPS_OBJECT_CLASS(g_type_class_ref(type));
  VipsOperationClass* operation_class = VIPS_OPERATION_CLASS(object_class);
  VipsForeignClass* foreign_class = VIPS_FOREIGN_CLASS(object_class);
  const char* nick = object_class->nickname;
  if (nick != NULL && !has_suffix(nick, "_buffer") && !has_suffix(nick, "_source") &&
      !has_suffix(nick, "_target") && !(operation_class->flags & VIPS_OPERATION_BLOCKED) &&
      foreign_class->suffs != NULL) {
    GString* line = g_string_new(nick);
    gboolean any = FALSE;
    for (const char** s = foreign_class->suffs; *s != NULL; s++) {
      /* Empty suffixes are skipped, and a class whose suffixes are all empty adds nothing. For
         example, nickname gifload with suffix .gif becomes gifload, a tab, then .gif. */
      if (**s == '\0') continue;
      g_string_append_c(line, '\t');
      g_string_append(line, *s);
      any = TRUE;
    }
    if (any)
      g_ptr_array_add(out, g_string_free(line, FALSE));
    else
      g_string_free(line, TRUE);
  }
  g_type_class_unref(object_class);
  /* Returning NULL keeps vips_type_map_all going over the remaining types. */
  return NULL;
}

char** vesk_vips_list_load_formats(int* count, char** err) {
  GType base = g_type_from_name("VipsForeignLoad");
  if (base == 0) {
    vesk_set_error(err, "libvips has no loader class");
    if (count != NULL) *count = 0;
    return NULL;
  }
  GPtrArray* out = g_ptr_array_new();
  vips_type_map_all(base, add_loader, out);
  if (count != NULL) *count = (int)out->len;
  g_ptr_array_add(out, NULL);
  return (char**)g_ptr_array_free(out, FALSE);
}

const char* vesk_vips_find_load_nickname(const char* path) {
  const char* name = vips_foreign_find_load(path);
  if (name == NULL) {
    /* Clears the message libvips leaves on a miss, so it is not later taken for the cause of some
       other failure. */
    vips_error_clear();
    return NULL;
  }
  GType type = g_type_from_name(name);
  /* Newer libraries may already answer with the nickname. */
  if (type == 0) return name;
  return vips_nickname_find(type);
}
