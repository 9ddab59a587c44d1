/*
 * Replaces control characters with bracketed hex codes and returns the text untouched when it has
 * none, which the first scan checks without building a copy.
 */
#include "base/log_text.h"

namespace karstell {

QString logSafe(const QString& text) {
    const auto isControl = [](char16_t u) { return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0); };
    bool clean = true;
    for (QChar c : text) {
        if (isControl(c.unicode())) {
            clean = false;
            break;
        }
    }
    if (clean) return text;
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!isControl(u)) {
            out += c;
            continue;
        }
        out += QLatin1Char('<');
        // Every escaped code is below 0xA0, so two hex digits suffice: CR gives <0D>.
        out += QLatin1Char(kHex[(u >> 4) & 0xF]);
        out += QLatin1Char(kHex[u & 0xF]);
        out += QLatin1Char('>');
    }
    return out;
}

}  // namespace karstell
