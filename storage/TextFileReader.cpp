#include "storage/TextFileReader.h"

#include "base/SecureWipe.h"
#include "storage/FileReader.h"

#include <QTextCodec>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kUtf8 = 106;
constexpr int kUtf16BigEndian = 1013;
constexpr int kUtf16LittleEndian = 1014;

// Bytes decoded at a time.
constexpr int kPiece = 1 << 20;

struct Encoding
{
    QTextCodec* codec;
    int markLength; // the byte-order mark it was known by, which is not text
};

Encoding encodingOf(const QByteArray& bytes, QTextCodec* fallback)
{
    if (bytes.startsWith("\xFF\xFE")) {
        return {QTextCodec::codecForMib(kUtf16LittleEndian), 2};
    }
    if (bytes.startsWith("\xFE\xFF")) {
        return {QTextCodec::codecForMib(kUtf16BigEndian), 2};
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return {QTextCodec::codecForMib(kUtf8), 3};
    }
    return {fallback, 0};
}

// The most bytes that a text of so many UTF-16 units can have in a file: a
// byte-order mark, and three bytes a unit in UTF-8 (two in UTF-16), four in
// any other encoding that a locale has (GB18030's longest).
qint64 largestFileFor(int maximumLength, const QTextCodec* encoding)
{
    const qint64 bytesPerUnit = encoding->mibEnum() == kUtf8 ? 3 : 4;
    return 3 + bytesPerUnit * maximumLength;
}

TextFileError failure(TextFileError::Kind kind)
{
    return {kind, {}};
}

} // namespace

Result<QString, TextFileError> readTextFile(
    const FilePath& path, int maximumLength, QTextCodec* encoding, bool nulIsText)
{
    ReadResult file = readRegularFile(path, largestFileFor(maximumLength, encoding));
    if (!file) {
        const FileError& error = file.error();
        if (error.kind == FileError::Kind::TooLarge) {
            return failure(TextFileError::Kind::TooLarge);
        }
        return TextFileError {TextFileError::Kind::Unreadable, error};
    }
    QByteArray& bytes = file.value();
    const Encoding found = encodingOf(bytes, encoding);

    // Every encoding takes a byte or more for each UTF-16 unit: room for the
    // whole text at once, so that no shorter copy is left behind in freed memory.
    QString text;
    text.reserve(int(std::min<qint64>(bytes.size() - found.markLength, maximumLength)));
    const auto fail = [&](TextFileError::Kind kind) {
        wipe(text);
        wipe(bytes);
        return failure(kind);
    };

    // In pieces, so that a text too long is refused once it passes the
    // maximum, not after all of it is decoded.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    bool afterCarriageReturn = false;
    for (qint64 at = found.markLength; at < bytes.size(); at += kPiece) {
        const int length = int(std::min<qint64>(kPiece, bytes.size() - at));
        QString piece = found.codec->toUnicode(bytes.constData() + at, length, &state);
        if (state.invalidChars > 0) {
            wipe(piece);
            return fail(TextFileError::Kind::NotText);
        }
        for (const QChar c : qAsConst(piece)) {
            if (afterCarriageReturn && c == QLatin1Char('\n')) {
                afterCarriageReturn = false;
                continue;
            }
            afterCarriageReturn = c == QLatin1Char('\r');
            if (c.isNull() && !nulIsText) {
                wipe(piece);
                return fail(TextFileError::Kind::NotText);
            }
            if (text.size() == maximumLength) {
                wipe(piece);
                return fail(TextFileError::Kind::TooLarge);
            }
            text.append(afterCarriageReturn ? QChar(QLatin1Char('\n')) : c);
        }
        wipe(piece);
    }
    // A character cut short at the end (or half a UTF-16 unit).
    if (state.remainingChars > 0) {
        return fail(TextFileError::Kind::NotText);
    }
    wipe(bytes);
    return text;
}
