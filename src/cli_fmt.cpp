// The few non-template functions of {fmt} that the console program calls, compiled into it
// from the packaged header that holds their definitions, so that the program needs no shared
// libfmt at start-up (Debian ships no static one). The window program and the tests keep the
// shared library.
#include <fmt/format-inl.h>

// The header declares these instantiations extern (the library holds them): made here instead.
FMT_BEGIN_NAMESPACE
namespace detail {
template auto thousands_sep_impl<char>(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl(locale_ref) -> char;
template auto thousands_sep_impl<wchar_t>(locale_ref) -> thousands_sep_result<wchar_t>;
template auto decimal_point_impl(locale_ref) -> wchar_t;
}  // namespace detail
FMT_END_NAMESPACE
