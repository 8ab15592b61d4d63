#pragma once

#include "base/Result.h"
#include "base/SecretBytes.h"
#include "crypto/KeyText.h"
#include "crypto/RsaKeyValue.h"
#include "storage/AtomicFileWriter.h"
#include "storage/FileError.h"
#include "storage/FilePath.h"
#include "storage/FileSetWriter.h"

#include <QByteArray>

#include <functional>
#include <vector>

// Key files, for the window and the command line alike: reading a key from
// one, and the set of files that a generated pair is saved as, which is
// written all or nothing. Whether a file already at one of the set's names is
// replaced is the caller's to decide, file by file.

// No key text comes near this; a larger file is not a key file, and is not
// read whole into memory.
constexpr qint64 kMaximumKeyFileSize = 1024 * 1024;

// The key in a key file's bytes, read one character per byte: a DER key is
// binary, PEM and OpenSSH lines are ASCII, which this leaves as they are.
// The bytes are wiped, and so is the text made of them.
Result<RsaKeyValue, KeyTextError> keyFromFileBytes(QByteArray& bytes);

// Why a key file gave no key.
struct KeyFileError
{
    enum class Kind
    {
        Unreadable, // the file could not be read; `file` says why
        NotAKey, // read, but holds no key of the forms accepted
    };
    Kind kind = Kind::NotAKey;
    FileError file; // for Unreadable: TooLarge over kMaximumKeyFileSize,
                    // NotRegularFile for a folder, a device or a FIFO
};

// Reads the key in the file at `path`: a regular file only (opened without
// waiting on a FIFO), of kMaximumKeyFileSize bytes at the most.
Result<RsaKeyValue, KeyFileError> readKeyFile(const FilePath& path);

// One file of a generated pair's set.
struct KeyFile
{
    enum class Kind
    {
        PrivateKey, // PKCS#1 PEM, readable and writable by its owner only
        PublicKey, // SubjectPublicKeyInfo PEM, readable by all
        OpenSshPublicKey, // the public key as one OpenSSH line, readable by all
    };
    Kind kind;
    FilePath path;
    FilePermissions permissions;
    // Keep unless the caller says otherwise: a file at the name is never
    // replaced, not even one that appears while the set is being written.
    WriteOptions::Existing existing = WriteOptions::Existing::Keep;
};

// The files a pair is saved as, in the order they take their names: in
// `folder`, named by `prefix` (the name's bytes, used as they are: an empty
// prefix gives names that begin with the underscore) followed by
// "_private_key.PEM", "_public_key.PEM" and, with `withOpenSsh`,
// "_pub_id_rsa.pub".
std::vector<KeyFile> keyFileSet(const FilePath& folder, const QByteArray& prefix, bool withOpenSsh);

// What is at a key file's name before the set is written.
enum class KeyFileName
{
    Free, // nothing (the name is created)
    File, // a file, or a link to one, to a folder or to nothing: what writing the set replaces
    Other, // a folder, a device, a FIFO or a socket, or a link to one of the last three:
           // never replaced nor written into
};
KeyFileName whatIsAtKeyFileName(const FilePath& path);

// What a pair's files hold. The private key's text is wiped when this goes.
struct KeyFileTexts
{
    explicit KeyFileTexts(const RsaKeyValue& pair);
    const QByteArray& of(KeyFile::Kind kind) const;

    SecretBytes privatePem;
    QByteArray publicPem;
    QByteArray openSshLine;
};

// Why a set was not written; none of the names was changed.
using KeyFileSetError = FileSetError;

// Writes the set's files all or nothing (writeFileSet): each to a temporary
// first, and once all are whole on the disk, each takes its name, replacing
// what is there only where the file's `existing` says Replace. Special files
// (a device, a FIFO, a socket) at a name are refused. A signal that ends the
// program meets the old files or the whole new set, and no temporary (the
// writers register theirs for the signal clean-up themselves). The watcher, if
// any, is told of each file's temporary by the file's index in the set.
Result<void, KeyFileSetError> writeKeyFiles(
    const std::vector<KeyFile>& set, const KeyFileTexts& texts, const FileSetWatcher& watcher = {});
