#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

// Wiping a secret, for every wipe in the program (SecretBytes wipes through
// these too).

// The one primitive: overwrites size bytes at data with zeros, by a store
// that the compiler may not remove as dead (explicit_bzero), even when the
// memory is freed right after.
void wipeMemory(void* data, std::size_t size);

// The bytes or characters are overwritten where they lie, and the handle is
// left empty.
// - The whole buffer is overwritten, the spare room behind the text included:
//   a text that shrank keeps its old tail there.
// - A buffer shared with other copies is overwritten all the same. Qt's copies
//   share one buffer, so it holds the one secret they all name; detaching would
//   wipe a fresh copy, and skipping would leave the secret where it was. Every
//   copy that shared the buffer then reads zeros: wipe only a secret nobody
//   still needs, never a widget's own text. QLineEdit shares: text() hands out
//   the field's buffer and setText() keeps the caller's. QTextEdit copies: a
//   text read with toPlainText() or shown with setText() is the caller's alone.
// - Memory that Qt does not own (literals, QByteArray::fromRawData) is never
//   written, only let go: it belongs to whoever lent it.
void wipe(QByteArray& bytes);
void wipe(QString& text);
// Code points read out of a secret (the strength estimate reads a password so);
// the inline buffer of a short string is its whole capacity too.
void wipe(std::u32string& text);
