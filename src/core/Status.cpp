/*
 * Expands status templates, cleans typed names and printf formats, stamps local time, evaluates
 * position formulas and interpolates limit curves. The helpers do not call each other, apart from
 * a small white-space test used by the name cleaner. The status formatter reads only the values
 * passed to it, not the global defined here, while the formula evaluator takes the screen size
 * from appState.
 */
#include "core/Status.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/AppState.h"
#include "core/Expr.h"
#include "core/Log.h"

StatusLineValues statusLineValues;

std::string formatStatusInfo(const StatusLineValues& values, const std::string& format) {
    std::string out;
    out.reserve(format.size() + 32);
    char buffer[32];
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i + 1 == format.size()) {
            out.push_back('%');
            break;
        }
        // The increment consumes the character after '%' whatever it is, so "%%P" drops the pair
        // "%%" and prints a plain "P".
        switch (format[++i]) {
        case 'P': out.append(values.profileName); break;
        case 'V': out.append(values.vehicleName); break;
        case 'T':
            std::snprintf(buffer, sizeof buffer, "%02u:%02u", values.hour, values.minute);
            out.append(buffer);
            break;
        case 'U':
            std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(values.updateTime));
            out.append(buffer);
            break;
        default: break;
        }
    }
    return out;
}

namespace {
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::string sanitizeName(std::string text) {
    size_t begin = 0;
    while (begin < text.size() && isSpace(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && isSpace(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
    std::erase(text, '/');
    std::erase(text, '\\');
    std::erase(text, '|');
    return text;
}

bool sanitizeFormatString(std::string& text) {
    // Without a "%d" this is npos, which no index in the loop reaches. Example: "50% %d%" becomes
    // "50%% %d%%".
    const size_t keep = text.find("%d");
    std::string out;
    out.reserve(text.size() + 4);
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == keep) {
            out.append("%d");
            ++i;
            continue;
        }
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        out.append("%%");
        // A '%' directly before the kept "%d" must not swallow it: "%%d" has keep at 1, so index 0
        // gives "%%" and the result is "%%%d", a literal percent followed by the number.
        const bool hasNext = i + 1 < text.size() && i + 1 != keep;
        if (keep != std::string::npos && i > keep) {
            // After the kept "%d" the character behind a '%' becomes '%'.
            if (hasNext) ++i;
        } else if (hasNext && text[i + 1] == '%') {
            // Before it (or without one) "%%" already is literal; a lone
            // '%' is doubled.
            ++i;
        }
    }
    text = std::move(out);
    return keep != std::string::npos;
}

std::string getLocalTimeString(char separator) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128];
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    std::snprintf(buffer, sizeof buffer, "%d%c%02d%c%02d%c%02d%c%02d%c%02d", local.tm_year + 1900, separator,
                  local.tm_mon + 1, separator, local.tm_mday, separator, local.tm_hour, separator, local.tm_min,
                  separator, local.tm_sec);
    return buffer;
}

int evaluatePositionExpression(const std::string& text, double* out) {
    if (text.empty()) {
        if (out) *out = 0.0;
        return -1;
    }
    // The variable table holds the addresses of these locals, so the tree must be evaluated before
    // they go out of scope.
    const double sw = appState.screenWidth, sh = appState.screenHeight;
    const ExprVariable vars[] = {{"sw", &sw, EXPR_VARIABLE, nullptr}, {"sh", &sh, EXPR_VARIABLE, nullptr}};
    int error = 0;
    ExprNode* tree = exprCompile(text.c_str(), vars, 2, &error);
    if (tree && error == 0 && out) *out = exprEvaluate(tree);
    exprFree(tree);
    return error;
}

int interpolateCurve(const std::vector<float>& curve, unsigned percent) {
    const size_t pairs = curve.size() / 2;
    if (pairs == 0) return 0;
    const float p = static_cast<float>(percent * 0.01);
    double result = 0.0;
    size_t found = pairs;
    for (size_t i = 0; i < pairs; ++i) {
        // Comparing rounded whole percents lets a point match its percent despite float error in
        // the stored fraction.
        if (std::lround(curve[2 * i] * 100.0f) >= static_cast<long>(percent)) {
            found = i;
            break;
        }
    }
    if (found == 0) {
        const float x = curve[0], y = curve[1];
        if (x == 0.0f) {
            result = y;  // avoids 0/0 at percent 0
        } else {
            const float f = p / x;
            result = (1.0 - f) * y + static_cast<double>(f) * y;
        }
    } else if (found < pairs) {
        const float x0 = curve[2 * found - 2], y0 = curve[2 * found - 1];
        const float x = curve[2 * found], y = curve[2 * found + 1];
        // Rounded to percents, x0 lies below the request and x does not, so for finite points the
        // divisor is above zero. With points (0.5, 40) and (1.0, 80) at 75 percent, f is 0.5 and
        // the result 60.
        const float f = (p - x0) / (x - x0);
        result = (1.0 - f) * y0 + static_cast<double>(f) * y;
    } else {
        // Past the last point the limit holds its last value.
        result = curve[2 * pairs - 1];
    }
    const float r = static_cast<float>(result);
    // Converting NaN or an out-of-range float to int is undefined, so those give 0; other values
    // are cut toward zero.
    if (!std::isfinite(r) || r >= 2147483648.0f || r < -2147483648.0f) return 0;
    return static_cast<int>(r);
}
