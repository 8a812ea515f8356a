#pragma once
// printf-style formatting and integer text that ignore the process's locale. Qt sets the C library's
// locale from the environment, and under pt_BR.UTF-8 "%.2f" writes "6,20": programs that print figures
// for other programs (the benchmarks, the simulators) and the libraries without Qt format through here,
// under the "C" locale of the calling thread only (uselocale), so nothing else in the process changes.
// Header only: the OPC client library and the simulators use it without linking the runtime.
#include <locale.h>
#include <charconv>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <type_traits>

namespace rt {

namespace detail {
inline locale_t localeC() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}
}  // namespace detail

// vsnprintf under the "C" locale (decimal point '.', no grouping) of this thread.
inline std::string vcformat(const char* fmt, va_list args) {
    const locale_t before = uselocale(detail::localeC());
    va_list again;
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    std::string out;
    if (n >= 0 && size_t(n) < sizeof small) {
        out.assign(small, size_t(n));
    } else if (n >= 0) {
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(size_t(n));
    }
    va_end(again);
    uselocale(before);
    return out;
}

__attribute__((format(printf, 1, 2))) inline std::string cformat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = vcformat(fmt, args);
    va_end(args);
    return s;
}

// fprintf / printf under the "C" locale; returns what fprintf returns.
__attribute__((format(printf, 2, 3))) inline int cfprint(std::FILE* to, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string s = vcformat(fmt, args);
    va_end(args);
    return std::fputs(s.c_str(), to) < 0 ? -1 : int(s.size());
}

__attribute__((format(printf, 1, 2))) inline int cprint(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string s = vcformat(fmt, args);
    va_end(args);
    return std::fputs(s.c_str(), stdout) < 0 ? -1 : int(s.size());
}

// Decimal text of an integer.
template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
std::string integerText(I value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// Shortest text that reads back as the same double ("12.5", "1e+20"), or with a given number of
// significant digits as "%.Ng" writes it.
inline std::string doubleText(double value, int significant = 0) {
    char buf[64];
    const auto r = significant > 0
                       ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, significant)
                       : std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// Reads a whole text as a double ("12.5", "-1e3"); leading and trailing spaces allowed, a leading
// '+' too. False when the text is not a number.
inline bool readDouble(const std::string& text, double& out) {
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n')) --e;
    if (b < e && *b == '+') ++b;
    if (b == e) return false;
    const auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

}  // namespace rt
