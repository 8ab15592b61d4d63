#pragma once

#include <QByteArray>
#include <QString>

// Overwrites a copy of a secret that our code holds (OPENSSL_cleanse, which the
// compiler cannot drop as a dead store) and empties it. A buffer shared with
// another copy is not touched: it belongs to that copy.
void wipe(QByteArray& bytes);
void wipe(QString& text);
