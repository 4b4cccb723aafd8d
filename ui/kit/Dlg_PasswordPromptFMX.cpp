/*
 * Hands the base class this prompt's texts; TFormSecretPrompt holds and returns the entry.
 */
#include "ui/kit/Dlg_PasswordPromptFMX.h"

TdlgPasswordPrompt::TdlgPasswordPrompt(QWidget* parent)
    : TFormSecretPrompt(parent, QStringLiteral("dlgPasswordPrompt"), QStringLiteral("Enter Password"),
                        QStringLiteral("Password"), QStringLiteral("Password"))
{
}
