#pragma once

#include "passwords/Strength.h"

#include <QObject>
#include <QString>

#include <initializer_list>
#include <optional>

class QLineEdit;
class QMenu;

// Helps a password field hold a strong password, without placing anything new in the window: its
// right-click menu gains "Generate Passphrase" (eight random words from the EFF list) and a line
// with the strength of what the field holds; Ctrl+G in the field generates too; the tooltip and
// the accessible description follow the strength as the user types, never showing the password.
class PassphraseAssist : public QObject
{
    Q_OBJECT

public:
    // One assist for each field, owned by the field.
    static void install(std::initializer_list<QLineEdit*> fields);

    explicit PassphraseAssist(QLineEdit* field);

    static QString generateText() { return QStringLiteral("Generate Passphrase"); }

    // Replaces the field's text with a new passphrase as one edit (undo brings the old text back).
    // The echo mode stays as it is. A failed random source leaves the field as it was.
    void generate();

    // The field's own context menu, whose Copy and Cut make secret copies, with this assist's
    // entries below it; the caller owns it.
    QMenu* createContextMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateStrength();

    QLineEdit* m_field;
    QString m_baseDescription; // the field's own accessible description, if it has one
    bool m_generating = false;
    double m_generatedBits = -1; // the exact entropy while the field holds what was generated, else < 0
    std::optional<StrengthEstimate> m_estimate; // of the field's text; none while it is empty
};
