// TdlgAccommodationPINPrompt ("Accommodation PIN"): asks for an event's accommodation PIN
// before accommodation details are shown; the caller compares it.
#pragma once

#include "ui/kit/Form_SecretPrompt.h"

class TdlgAccommodationPINPrompt : public TFormSecretPrompt {
    Q_OBJECT
public:
    explicit TdlgAccommodationPINPrompt(QWidget* parent = nullptr);

    // The entry without surrounding white space.
    QString AccommodationPIN() const { return Entry(); }
};
