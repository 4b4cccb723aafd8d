/*
 * Fixes the texts that set this prompt apart; the entry and its handling come from
 * TFormSecretPrompt.
 */
#include "ui/kit/Dlg_AccommodationPINPromptFMX.h"

TdlgAccommodationPINPrompt::TdlgAccommodationPINPrompt(QWidget* parent)
    : TFormSecretPrompt(parent, QStringLiteral("dlgAccommodationPINPrompt"), QStringLiteral("Accommodation PIN"),
                        QStringLiteral("Enter the Accommodation PIN"), QStringLiteral("AccommodationPIN"))
{
}
