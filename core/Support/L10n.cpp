#include "Support/L10n.hpp"

#include <langinfo.h>
#include <libintl.h>
#include <locale.h>

#include <cstdio>
#include <mutex>

namespace qg::L10n {

namespace {

std::string decimalSeparator() {
    static std::once_flag once;
    static std::string separator = ".";
    std::call_once(once, [] {
        locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
        if (loc) {
            const char* radix = nl_langinfo_l(RADIXCHAR, loc);
            if (radix && *radix) separator = radix;
            freelocale(loc);
        }
    });
    return separator;
}

std::string argText(const Arg& arg, char conversion, int precision) {
    if (conversion == 'f') {
        double value = std::holds_alternative<double>(arg)      ? std::get<double>(arg)
                       : std::holds_alternative<long long>(arg) ? double(std::get<long long>(arg))
                                                                : 0.0;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 6 : precision, value);
        std::string out = buf;
        auto dot = out.find('.');
        if (dot != std::string::npos) out.replace(dot, 1, decimalSeparator());
        return out;
    }
    if (auto* s = std::get_if<std::string>(&arg)) return *s;
    if (auto* i = std::get_if<long long>(&arg)) return std::to_string(*i);
    double d = std::get<double>(arg);
    if (conversion == 'd') return std::to_string(static_cast<long long>(d));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

}  // namespace

std::string tr(std::string_view key) {
    std::string k(key);
    if (k.empty()) return k;
    return dgettext(domain, k.c_str());
}

std::string tr(std::string_view key, const std::vector<Arg>& args) { return format(tr(key), args); }

std::string format(std::string_view fmt, const std::vector<Arg>& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out += fmt[i];
            continue;
        }
        size_t j = i + 1;
        if (j < fmt.size() && fmt[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        // Optional position "N$".
        size_t position = 0;
        size_t k = j;
        while (k < fmt.size() && fmt[k] >= '0' && fmt[k] <= '9') position = position * 10 + size_t(fmt[k++] - '0');
        if (k < fmt.size() && fmt[k] == '$' && position > 0) {
            j = k + 1;
        } else {
            position = 0;
        }
        int precision = -1;
        if (j < fmt.size() && fmt[j] == '.') {
            precision = 0;
            ++j;
            while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') precision = precision * 10 + (fmt[j++] - '0');
        }
        while (j < fmt.size() && (fmt[j] == 'l' || fmt[j] == 'h' || fmt[j] == 'q')) ++j;
        if (j >= fmt.size()) {
            out.append(fmt.substr(i));
            break;
        }
        char conversion = fmt[j];
        if (conversion != '@' && conversion != 'd' && conversion != 'i' && conversion != 'u' && conversion != 's' &&
            conversion != 'f') {
            out.append(fmt.substr(i, j - i + 1));
            i = j;
            continue;
        }
        size_t index = position > 0 ? position - 1 : next++;
        if (index < args.size())
            out += argText(args[index], conversion == 'i' || conversion == 'u' ? 'd' : conversion, precision);
        i = j;
    }
    return out;
}

}  // namespace qg::L10n
