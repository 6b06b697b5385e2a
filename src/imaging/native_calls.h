/*
 * Declares the entry points that load the native imaging library, then maps each glue function
 * name onto a field of its table. LoadNative lets a caller check the load up front and report its
 * error. nativeCalls returns the same cached table, or prints the error and ends the process with
 * status 70 if the load failed. nativeLibraryPath only says where the library is looked for. The
 * macros at the end route every glue call through nativeCalls(), so whichever of LoadNative or a
 * glue call comes first triggers the single load, and later calls reuse the result held in a
 * function-local static.
 */
#pragma once
// How C++ reaches the native layer: every glue function is called through
// the table of the loaded library, under its own name, so calls read as the
// C declarations in the glue headers document them. Include this instead of
// any glue header.
#include <string>

#include "base/result.h"
// Defined before glue_table.h is included, so whatever that header does with VESK_NATIVE_CALLS
// already sees it set.
#define VESK_NATIVE_CALLS 1
#include "imaging/glue_table.h"

namespace vesk::imaging {

// Loads the native layer from beside the executable (or from the installed
// programs' private library folder) and checks its table.
// Idempotent; the error names the library and why it could not be used.
Status LoadNative();

// The loaded table. The first call loads the library; a program that cannot
// load it reports why on standard error and exits, as nothing could work.
const VeskGlueTable& nativeCalls();

// Where the library is looked for; empty when the program's folder is unknown.
std::string nativeLibraryPath();

}  // namespace vesk::imaging

// clang-format off
#define vesk_image_ref (::vesk::imaging::nativeCalls().vesk_image_ref)
// Every macro is object-like and parenthesised, so vesk_image_unref(img) becomes
// (::vesk::imaging::nativeCalls().vesk_image_unref)(img), a call through the table's function
// pointer. The fully qualified name lets that call compile in any namespace, and the name inside
// each expansion is not expanded again, because a macro never expands within its own replacement.
// Since the bare identifiers are replaced everywhere after this header, no code that includes it
// can use these names for its own variables or members. glue_table.h is included above the macros,
// so the table's field declarations keep their names.
#define vesk_image_unref (::vesk::imaging::nativeCalls().vesk_image_unref)
#define vesk_image_width (::vesk::imaging::nativeCalls().vesk_image_width)
#define vesk_image_height (::vesk::imaging::nativeCalls().vesk_image_height)
#define vesk_image_bands (::vesk::imaging::nativeCalls().vesk_image_bands)
#define vesk_image_format (::vesk::imaging::nativeCalls().vesk_image_format)
#define vesk_image_interpretation (::vesk::imaging::nativeCalls().vesk_image_interpretation)
#define vesk_image_guess_interpretation (::vesk::imaging::nativeCalls().vesk_image_guess_interpretation)
#define vesk_image_hasalpha (::vesk::imaging::nativeCalls().vesk_image_hasalpha)
#define vesk_image_has_meta (::vesk::imaging::nativeCalls().vesk_image_has_meta)
#define vesk_image_get_meta_int (::vesk::imaging::nativeCalls().vesk_image_get_meta_int)
#define vesk_image_get_array_int (::vesk::imaging::nativeCalls().vesk_image_get_array_int)
#define vesk_image_get_fields (::vesk::imaging::nativeCalls().vesk_image_get_fields)
#define vesk_image_get_blob (::vesk::imaging::nativeCalls().vesk_image_get_blob)
#define vesk_region_unref (::vesk::imaging::nativeCalls().vesk_region_unref)
// NativeBuffer::reset frees through this entry. Buffers handed out by the glue are therefore
// released inside the loaded library, which native_calls.cpp loads with local binding so that its
// GLib stays its own.
#define vesk_free (::vesk::imaging::nativeCalls().vesk_free)
#define vesk_strfreev (::vesk::imaging::nativeCalls().vesk_strfreev)
#define vesk_error_clear (::vesk::imaging::nativeCalls().vesk_error_clear)
#define vesk_take_vips_error (::vesk::imaging::nativeCalls().vesk_take_vips_error)
// Even initialising libvips goes through the table, so it loads the library first. Calling
// LoadNative before these setup calls lets a program report a missing or mismatched library as an
// error instead of exiting.
#define vesk_vips_init (::vesk::imaging::nativeCalls().vesk_vips_init)
#define vesk_vips_cache_set_limits (::vesk::imaging::nativeCalls().vesk_vips_cache_set_limits)
#define vesk_malloc_trim (::vesk::imaging::nativeCalls().vesk_malloc_trim)
#define vesk_vips_version (::vesk::imaging::nativeCalls().vesk_vips_version)
#define vesk_vips_concurrency_set (::vesk::imaging::nativeCalls().vesk_vips_concurrency_set)
#define vesk_route_logs (::vesk::imaging::nativeCalls().vesk_route_logs)
#define vesk_set_progress_fn (::vesk::imaging::nativeCalls().vesk_set_progress_fn)
#define vesk_vips_block_operation (::vesk::imaging::nativeCalls().vesk_vips_block_operation)
#define vesk_find_load (::vesk::imaging::nativeCalls().vesk_find_load)
#define vesk_image_new_from_file (::vesk::imaging::nativeCalls().vesk_image_new_from_file)
#define vesk_image_decode_all (::vesk::imaging::nativeCalls().vesk_image_decode_all)
#define vesk_image_new_sequential (::vesk::imaging::nativeCalls().vesk_image_new_sequential)
#define vesk_image_new_from_buffer (::vesk::imaging::nativeCalls().vesk_image_new_from_buffer)
#define vesk_image_connect_progress (::vesk::imaging::nativeCalls().vesk_image_connect_progress)
#define vesk_image_disconnect_progress (::vesk::imaging::nativeCalls().vesk_image_disconnect_progress)
#define vesk_region_new (::vesk::imaging::nativeCalls().vesk_region_new)
#define vesk_region_prepare_row (::vesk::imaging::nativeCalls().vesk_region_prepare_row)
#define vesk_region_addr (::vesk::imaging::nativeCalls().vesk_region_addr)
#define vesk_vips_avg (::vesk::imaging::nativeCalls().vesk_vips_avg)
#define vesk_vips_deviate (::vesk::imaging::nativeCalls().vesk_vips_deviate)
#define vesk_vips_min (::vesk::imaging::nativeCalls().vesk_vips_min)
#define vesk_vips_hist_find (::vesk::imaging::nativeCalls().vesk_vips_hist_find)
#define vesk_vips_cast (::vesk::imaging::nativeCalls().vesk_vips_cast)
#define vesk_vips_cast_uchar (::vesk::imaging::nativeCalls().vesk_vips_cast_uchar)
// The calls used in optimize_common.cpp, vesk_vips_colourspace and the file savers, return nonzero
// on failure and pass back a message through their last char** argument, which takeCError turns
// into an Error.
#define vesk_vips_colourspace (::vesk::imaging::nativeCalls().vesk_vips_colourspace)
#define vesk_vips_copy (::vesk::imaging::nativeCalls().vesk_vips_copy)
#define vesk_vips_remove_alpha (::vesk::imaging::nativeCalls().vesk_vips_remove_alpha)
#define vesk_vips_flatten_rgb (::vesk::imaging::nativeCalls().vesk_vips_flatten_rgb)
#define vesk_vips_crop (::vesk::imaging::nativeCalls().vesk_vips_crop)
#define vesk_vips_extract_area (::vesk::imaging::nativeCalls().vesk_vips_extract_area)
#define vesk_vips_embed (::vesk::imaging::nativeCalls().vesk_vips_embed)
#define vesk_vips_resize (::vesk::imaging::nativeCalls().vesk_vips_resize)
#define vesk_vips_thumbnail (::vesk::imaging::nativeCalls().vesk_vips_thumbnail)
#define vesk_vips_write_to_memory (::vesk::imaging::nativeCalls().vesk_vips_write_to_memory)
#define vesk_vips_copy_memory (::vesk::imaging::nativeCalls().vesk_vips_copy_memory)
#define vesk_image_new_srgb8 (::vesk::imaging::nativeCalls().vesk_image_new_srgb8)
#define vesk_image_memory_pixels (::vesk::imaging::nativeCalls().vesk_image_memory_pixels)
#define vesk_image_is_cmyk (::vesk::imaging::nativeCalls().vesk_image_is_cmyk)
#define vesk_vips_list_load_formats (::vesk::imaging::nativeCalls().vesk_vips_list_load_formats)
#define vesk_vips_find_load_nickname (::vesk::imaging::nativeCalls().vesk_vips_find_load_nickname)
#define vesk_vips_jpegsave (::vesk::imaging::nativeCalls().vesk_vips_jpegsave)
#define vesk_vips_jpegsave_buffer (::vesk::imaging::nativeCalls().vesk_vips_jpegsave_buffer)
#define vesk_vips_jpeg_is_mozjpeg (::vesk::imaging::nativeCalls().vesk_vips_jpeg_is_mozjpeg)
#define vesk_vips_webpsave (::vesk::imaging::nativeCalls().vesk_vips_webpsave)
#define vesk_vips_webpsave_buffer (::vesk::imaging::nativeCalls().vesk_vips_webpsave_buffer)
// OptimizeAVIF's writer passes quality, effort, lossless as an int (cBoolInt) and the keep flags.
// A nonzero result is what writeFile turns into a "failed to optimize" error.
#define vesk_vips_avifsave (::vesk::imaging::nativeCalls().vesk_vips_avifsave)
#define vesk_vips_avifsave_buffer (::vesk::imaging::nativeCalls().vesk_vips_avifsave_buffer)
#define vesk_vips_pngsave (::vesk::imaging::nativeCalls().vesk_vips_pngsave)
#define vesk_vips_pngsave_buffer (::vesk::imaging::nativeCalls().vesk_vips_pngsave_buffer)
#define vesk_vips_gifsave (::vesk::imaging::nativeCalls().vesk_vips_gifsave)
#define vesk_vips_png_carries_profile (::vesk::imaging::nativeCalls().vesk_vips_png_carries_profile)
#define vesk_vips_fits_8bit (::vesk::imaging::nativeCalls().vesk_vips_fits_8bit)
#define vesk_vips_grey_valued (::vesk::imaging::nativeCalls().vesk_vips_grey_valued)
#define vesk_vips_quantise_ex (::vesk::imaging::nativeCalls().vesk_vips_quantise_ex)
#define vesk_vips_copy_without_field (::vesk::imaging::nativeCalls().vesk_vips_copy_without_field)
#define vesk_vips_to_srgb (::vesk::imaging::nativeCalls().vesk_vips_to_srgb)
#define vesk_vips_crop_pages (::vesk::imaging::nativeCalls().vesk_vips_crop_pages)
#define vesk_vips_resize_pages (::vesk::imaging::nativeCalls().vesk_vips_resize_pages)
#define vesk_vips_rot_pages (::vesk::imaging::nativeCalls().vesk_vips_rot_pages)
#define vesk_vips_flip_pages (::vesk::imaging::nativeCalls().vesk_vips_flip_pages)
#define vesk_vips_flatten_background (::vesk::imaging::nativeCalls().vesk_vips_flatten_background)
// clang-format on
