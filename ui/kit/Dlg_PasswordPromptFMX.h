// TdlgPasswordPrompt ("Enter Password"): asks for one password. The caller creates it,
// runs Execute, reads Password and frees it.
#pragma once

#include "ui/kit/Form_SecretPrompt.h"

class TdlgPasswordPrompt : public TFormSecretPrompt {
    Q_OBJECT
public:
    explicit TdlgPasswordPrompt(QWidget* parent = nullptr);

    // The entry without surrounding white space.
    QString Password() const { return Entry(); }
};
