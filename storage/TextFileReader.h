#pragma once

#include "base/Result.h"
#include "storage/FileError.h"
#include "storage/FilePath.h"

#include <QString>

class QTextCodec;

// Why a text file gave no text.
struct TextFileError
{
    enum class Kind
    {
        Unreadable, // `file` says why: missing, a folder, a device or a FIFO, a read error
        TooLarge, // longer than the reader was allowed to take
        NotText, // bytes that are not text in the file's encoding, or a NUL where none is taken
    };
    Kind kind = Kind::NotText;
    FileError file;
};

// Reads a user's text file for a text box: UTF-16 (either byte order) when it
// begins with that byte-order mark, and else in `encoding`, where a UTF-8
// byte-order mark is dropped too; CR LF and lone CR line ends become LF. At
// most maximumLength UTF-16 units come of it: a file with more bytes than
// such a text can have is refused from its size, unread, and a longer text as
// soon as decoding passes that length, so that neither is ever held whole.
// Only a regular file is read (see openRegularFile). With nulIsText false, a
// NUL character makes it NotText, as in a file that is no text at all. The
// bytes read are wiped, and so is any text refused.
Result<QString, TextFileError> readTextFile(
    const FilePath& path, int maximumLength, QTextCodec* encoding, bool nulIsText = true);
