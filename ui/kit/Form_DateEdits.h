// A date edit and a time edit that together show one UTC record field in local time, as the
// event dialogs and the student editor show OPEN and CLOSE. A field that is not set (0 or
// below) shows both edits empty, never the zero date of the records (30 Dec 1899). The
// first key, wheel turn or click on an empty pair that is enabled fills it with a starting
// value the form gives (the event's own OPEN, or the start of this hour), through the
// edits' own change signals, so the form stores it as any other change. Tab and Shift+Tab
// leave the edits for the next and previous control; Left and Right move between their parts.
//
//     FormDateEdits::MakePair(dtpOpenDate, dtpOpenTime, [this] { return EventOpenUtc(); });
//     FormDateEdits::ShowUtc(dtpOpenDate, dtpOpenTime, entry->AvailabilityStartUTC());
//     entry->SetAvailabilityStartUTC(FormDateEdits::ShownUtc(dtpOpenDate, dtpOpenTime));
#pragma once

#include "foundation/Zolt_Common.h"

#include <QDate>
#include <functional>

class QDateEdit;
class QTimeEdit;

namespace FormDateEdits {

// The date an empty pair's date edit holds: its minimum, far before any event.
QDate EmptyDate();

// Joins the two edits into a pair that can show "not set". startUtc gives the value an
// empty pair takes when the user starts to change it; it may return 0 for "the start of
// the current hour". Call once, before the form connects its own change handlers.
void MakePair(QDateEdit* date, QTimeEdit* time, std::function<TDateTime()> startUtc);

// Shows utc in local time; 0 or below shows both edits empty.
void ShowUtc(QDateEdit* date, QTimeEdit* time, TDateTime utc);

// The UTC of the local date and time shown; 0 while the pair is empty.
TDateTime ShownUtc(const QDateEdit* date, const QTimeEdit* time);

// True while the pair shows no value.
bool IsEmpty(const QDateEdit* date);

// The start of the current hour, local time, as UTC (the value new events start from).
TDateTime StartOfThisHourUtc();

} // namespace FormDateEdits
