// TProductID: what a fee, a coupon or a receipt is for, with its texts.
#pragma once

#include <QString>
#include <QtGlobal>

enum TProductID : quint8 { pidNone = 0, pidAny = 1, pidCreateEvent = 2, pidUploadFile = 3 };

// "None", "Any", "Create Event", "Upload File"; any value outside the table gives "None".
QString ProductID_ToString(TProductID value);
// The product whose display string equals text without regard to ASCII letter case (no
// trimming); pidNone when nothing matches.
TProductID ProductID_FromString(const QString& text);
// "Tovra Event Fee" for pidCreateEvent, "Tovra Upload Fee" for pidUploadFile, else "".
QString ProductID_FeeDescription(TProductID value);
