/*
 * Turns product values into display and fee texts, and finds a product from its display text by
 * comparing against the forward mapping, so both directions share one set of words.
 */
#include "model/Data_ProductID.h"

#include "foundation/Zolt_Common.h"

#include <array>

namespace {
// A product left out of this list would still have a text but could not be parsed back.
constexpr std::array<TProductID, 4> kProducts = {pidNone, pidAny, pidCreateEvent, pidUploadFile};
}

QString ProductID_ToString(TProductID value)
{
    switch (value) {
    case pidNone: return QStringLiteral("None");
    case pidAny: return QStringLiteral("Any");
    case pidCreateEvent: return QStringLiteral("Create Event");
    case pidUploadFile: return QStringLiteral("Upload File");
    }
    return QStringLiteral("None");
}

TProductID ProductID_FromString(const QString& text)
{
    const QString wanted = Zolt::UpperAscii(text);
    for (TProductID p : kProducts) {
        if (Zolt::UpperAscii(ProductID_ToString(p)) == wanted)
            return p;
    }
    return pidNone;
}

QString ProductID_FeeDescription(TProductID value)
{
    switch (value) {
    case pidCreateEvent: return QStringLiteral("Tovra Event Fee");
    case pidUploadFile: return QStringLiteral("Tovra Upload Fee");
    default: return QString();
    }
}
