/* Included by every glue header that declares functions. C++ reaches them
 * only through imaging/native_calls.h, which calls them in the loaded
 * library; a direct declaration would link against nothing. */
#if defined(__cplusplus) && !defined(VESK_NATIVE_CALLS)
#error "C++ reaches the native layer through imaging/native_calls.h"
#endif
